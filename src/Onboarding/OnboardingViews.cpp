/*
 * Runs the two default file dialogs, which differ in title, filter and file mode and share run()
 * to show the dialog and turn its result into a path.
 */
#include "Onboarding/OnboardingViews.hpp"

#include <QDir>
#include <QFileDialog>

namespace tarvo {

namespace {

// Blocks in the dialog's own event loop until it is closed. Cancelling and accepting with nothing
// selected both give nullopt, so front() below has an element to read.
std::optional<std::filesystem::path> run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace

std::optional<std::filesystem::path> OnboardingViews::openBundleDialog(QWidget* parent) {
    // Falls back to the home folder where there is no Applications folder to start in.
    const QString applications = QDir("/Applications").exists() ? "/Applications" : QDir::homePath();
    QFileDialog dialog(parent, "Select your .app bundle", applications);
    // An application bundle is a folder whose name ends in ".app".
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setNameFilter("Applications (*.app)");
    dialog.setLabelText(QFileDialog::Accept, "Select");
    return run(dialog);
}

std::optional<std::filesystem::path> OnboardingViews::openPlistDialog(QWidget* parent) {
    QFileDialog dialog(parent, "Select Info.plist", QDir::homePath());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter("Property lists (*.plist)");
    dialog.setLabelText(QFileDialog::Accept, "Select");
    return run(dialog);
}

} // namespace tarvo
