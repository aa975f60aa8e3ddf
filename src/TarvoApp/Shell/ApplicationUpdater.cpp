/*
 * Runs an update check in the background and turns its result into one Outcome, which a
 * replaceable presenter shows. The standard presenter opens one of three message boxes: the error,
 * the news that the running version is the newest, or an offer to download. Only the Download
 * button leads further, by handing the update's address to the system's URL opener.
 */
#include "TarvoApp/Shell/ApplicationUpdater.hpp"

#include "BuildConfig.hpp"
#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"
#include "TarvoUI/Support/UrlOpener.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tarvo {

ApplicationUpdater::ApplicationUpdater(UpdateCheck check, Presenter presenter)
    : check_(std::make_shared<const UpdateCheck>(std::move(check))), presenter_(std::move(presenter)) {}

void ApplicationUpdater::checkForUpdates() {
    // The task gets its own share of the check instead of going through this, so the check stays
    // alive for as long as the task runs.
    std::shared_ptr<const UpdateCheck> check = check_;
    runner_.run<std::optional<AppcastItem>>([check] { return check->check(); },
                                            [this](std::optional<AppcastItem> update) {
                                                // No update together with a null error is how the
                                                // presenter recognizes that the application is up to
                                                // date.
                                                if (presenter_)
                                                    presenter_(Outcome{std::move(update), nullptr});
                                            },
                                            [this](std::exception_ptr error) {
                                                if (presenter_)
                                                    presenter_(Outcome{std::nullopt, error});
                                            });
}

// The parent is asked for at each outcome, not when the presenter is made, so the box goes over
// the window that is current by then.
ApplicationUpdater::Presenter ApplicationUpdater::messageBoxes(std::function<QWidget*()> parent) {
    return [parent = std::move(parent)](const Outcome& outcome) {
        QWidget* owner = parent ? parent() : nullptr;
        auto open = [](QMessageBox* box, std::function<void(QAbstractButton*)> answered = {}) {
            box->setObjectName("updateAlert");
            box->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, so the answer arrives through finished. The box deletes
            // itself on closing, and the clicked button is read while it still exists.
            QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)] {
                if (answered)
                    answered(box->clickedButton());
            });
            box->open();
        };
        // Tested first because a failed check carries no update either and would otherwise be
        // reported as up to date.
        if (outcome.error) {
            QMessageBox* box =
                alertBox(QMessageBox::Warning, "Update Error", alertMessage(outcome.error), owner);
            addAlertButton(box, "OK", QMessageBox::AcceptRole);
            open(box);
            return;
        }
        const QString running = QString::fromUtf8(build::version);
        if (!outcome.update) {
            QMessageBox* box =
                alertBox(QMessageBox::Information, "You're up to date!",
                         "Tarvo " + running + " is currently the newest version available.", owner);
            addAlertButton(box, "OK", QMessageBox::AcceptRole);
            open(box);
            return;
        }
        const AppcastItem& update = *outcome.update;
        QMessageBox* box =
            alertBox(QMessageBox::Information, "A new version of Tarvo is available!",
                     "Tarvo " + QString::fromStdString(update.shortVersionString) +
                         " is now available; you have " + running + ". Would you like to download it now?",
                     owner);
        QPushButton* download = addAlertButton(box, "Download", QMessageBox::AcceptRole);
        QPushButton* later = addAlertButton(box, "Remind Me Later", QMessageBox::RejectRole);
        box->setDefaultButton(download);
        // Escape counts as Remind Me Later, so dismissing the box opens nothing.
        box->setEscapeButton(later);
        // Copied out of the outcome, since the answer comes after this call has returned and the
        // reference may no longer be valid.
        const QUrl link(QString::fromStdString(update.enclosureURL.text()));
        open(box, [download, link](QAbstractButton* clicked) {
            if (clicked == download)
                UrlOpener::system().open(link);
        });
    };
}

} // namespace tarvo
