#include "TarvoApp/Shell/ApplicationUpdater.hpp"

#include "BuildConfig.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tarvo {

ApplicationUpdater::ApplicationUpdater(UpdateCheck check, Presenter presenter)
    : check_(std::make_shared<const UpdateCheck>(std::move(check))), presenter_(std::move(presenter)) {}

void ApplicationUpdater::checkForUpdates() {
    std::shared_ptr<const UpdateCheck> check = check_;
    runner_.run<std::optional<AppcastItem>>([check] { return check->check(); },
                                            [this](std::optional<AppcastItem> update) {
                                                if (presenter_)
                                                    presenter_(Outcome{std::move(update), nullptr});
                                            },
                                            [this](std::exception_ptr error) {
                                                if (presenter_)
                                                    presenter_(Outcome{std::nullopt, error});
                                            });
}

ApplicationUpdater::Presenter ApplicationUpdater::messageBoxes(std::function<QWidget*()> parent) {
    return [parent = std::move(parent)](const Outcome& outcome) {
        QWidget* owner = parent ? parent() : nullptr;
        if (outcome.error) {
            QMessageBox::warning(owner, "Update Error", alertMessage(outcome.error));
            return;
        }
        const QString running = QString::fromUtf8(build::version);
        if (!outcome.update) {
            QMessageBox::information(owner, "You're up to date!",
                                     "Tarvo " + running + " is currently the newest version available.");
            return;
        }
        const AppcastItem& update = *outcome.update;
        QMessageBox box(QMessageBox::Information, "A new version of Tarvo is available!",
                        "Tarvo " + QString::fromStdString(update.shortVersionString) +
                            " is now available; you have " + running + ". Would you like to download it now?",
                        QMessageBox::NoButton, owner);
        QPushButton* download = box.addButton("Download", QMessageBox::AcceptRole);
        box.addButton("Remind Me Later", QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == download)
            UrlOpener::system().open(QUrl(QString::fromStdString(update.enclosureURL.text())));
    };
}

} // namespace tarvo
