#pragma once

// The sheet in which the user issues one licence of a product by hand and then copies its key.

#include "Settings/Licensing/IssueLicenseModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tarvo {

class ErrorAlert;
class HeaderButton;
class ToggleBox;

class IssueLicenseSheet : public QDialog {
public:
    IssueLicenseSheet(std::shared_ptr<IssueLicenseModel> model, Clipboard& clipboard = Clipboard::system(),
                      Clock& clock = Clock::system(), QWidget* parent = nullptr);
    /// A request still running outlives the sheet; it no longer draws here.
    ~IssueLicenseSheet() override;

    IssueLicenseModel& model() const { return *model_; }

private:
    void refresh();

    std::shared_ptr<IssueLicenseModel> model_;
    Clipboard& clipboard_;
    Clock& clock_;
    QLabel* title_;
    HeaderButton* issue_;
    HeaderButton* done_;
    QStackedWidget* pages_;
    QLineEdit* email_;
    QButtonGroup* modes_;
    QWidget* customDate_;
    QDateEdit* date_;
    QWidget* notification_;
    ToggleBox* sendEmail_;
    QWidget* keyPage_ = nullptr;
    ErrorAlert* alert_;
};

} // namespace tarvo
