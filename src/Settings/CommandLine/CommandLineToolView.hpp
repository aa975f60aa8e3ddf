#pragma once

// The page that installs or removes the `tarvo` link, looking at the disk each time it shows.

#include "Settings/CommandLine/CommandLineToolModel.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QPushButton;

namespace tarvo {

class CustomBox;
class HeaderButton;

class CommandLineToolView : public QWidget {
public:
    explicit CommandLineToolView(CommandLineToolModel::Seams seams = CommandLineToolModel::Seams::live(),
                                 QWidget* parent = nullptr);

    CommandLineToolModel& model() { return model_; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CommandLineToolModel model_;
    QLabel* description_ = nullptr;
    QLabel* statusIcon_;
    QLabel* status_;
    QLabel* path_;
    QLabel* notice_;
    HeaderButton* action_;
    QPointer<QMessageBox> replaceBox_;
};

} // namespace tarvo
