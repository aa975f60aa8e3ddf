/*
 * Joins the S3 form to the model that saves it: an edit goes from the form to the model, a failed
 * save comes back through the model's notification to the alert, and closing the alert empties the
 * model's error.
 */
#include "Settings/S3/LocalSettingsWrapper.hpp"

#include "Settings/PageSupport.hpp"
#include "Settings/S3/S3SettingsView.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"

#include <QVBoxLayout>

namespace tarvo {

LocalSettingsWrapper::LocalSettingsWrapper(std::shared_ptr<KeyChainStore> keyChain, LocalApp app,
                                           LocalSettingsModel::Save onSave, QWidget* parent,
                                           S3SettingsModel::Checker check)
    : QWidget(parent), model_(std::move(app), std::move(onSave)), alert_(new ErrorAlert(this)) {
    setObjectName("localSettings");
    QWidget* help = helpLink(ServiceURL::help::s3());
    help->setObjectName("s3Help");
    QVBoxLayout* column = makeSettingsPage(this, "S3 Storage", "server.rack", help);
    // `app` has been moved from by now, so the form's starting values come from the model's copy.
    const LocalApp& page = model_.app();
    form_ = new S3SettingsView(
        page.bundleIdentifier, std::move(keyChain), page.storage.s3,
        [this](const S3Configuration& configuration) { model_.setConfiguration(configuration); }, nullptr,
        std::move(check));
    column->addWidget(form_);
    column->addStretch(1);

    clearErrorOnDismiss(*alert_, [this] {
        if (model_.error())
            model_.clearError();
    });
    // The model notifies after edits and successful saves too; with no error held, nothing is
    // presented.
    model_.changed = [this] { presentError(*alert_, model_.error()); };
}

} // namespace tarvo
