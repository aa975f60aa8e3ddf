#pragma once

// The release page of the main window: one release's facts, its notes and options to edit and
// save after confirming the change of the live appcast, its download link, and its deletion.

#include "TarvoApp/Release/ReleaseViewModel.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace tarvo {

class ErrorAlert;
class HeaderButton;
class ReleaseNotesEditor;
class ReleaseOptionCard;

class ReleaseView : public QWidget {
public:
    explicit ReleaseView(std::unique_ptr<ReleaseViewModel> model, Clipboard& clipboard = Clipboard::system(),
                         UrlOpener& opener = UrlOpener::system(), QWidget* parent = nullptr);
    ~ReleaseView() override;

    ReleaseViewModel& model() const { return *model_; }

private:
    QWidget* makeInformationCard();
    void refresh();
    void presentConfirmation(bool save);

    std::unique_ptr<ReleaseViewModel> model_;
    HeaderButton* save_;
    QLabel* lockWait_;
    QVBoxLayout* infoHolder_;
    QWidget* info_;
    Release shownRelease_;
    std::vector<ReleaseViewModel::Row> shownRows_;
    ReleaseNotesEditor* notes_;
    std::vector<std::pair<ReleaseOptionCard*, std::function<bool(const Release&)>>> options_;
    ErrorAlert* alert_;
    std::exception_ptr shownError_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace tarvo
