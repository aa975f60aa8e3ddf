/*
 * Builds the codesigning page: a titled column with an explanation and an editing part that joins
 * an identity picker and a profile field to one release settings model. Edits go from the widgets
 * straight into the model, and the model's change callback brings them back through a refresh that
 * updates the widgets. Showing the editing part triggers a load, so the values are read again at
 * each appearance.
 */
#include "Settings/Codesigning/CodesigningSettingsView.hpp"

#include "Settings/Codesigning/CodesignIdentityPicker.hpp"
#include "Settings/PageSupport.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoUI/Kit/Cards.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"

#include <QLineEdit>

namespace tarvo {

AppReleaseSettingsView::AppReleaseSettingsView(std::string bundleIdentifier,
                                               std::shared_ptr<StorageControllerProtocol> storage,
                                               CodesignIdentityPickerModel::Discover discover,
                                               BlockingRunner run, QWidget* parent)
    : QWidget(parent), model_(std::move(bundleIdentifier), std::move(storage)) {
    setObjectName("appReleaseSettings");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    unreadable_ = unreadableSettingsLabel();
    layout->addWidget(unreadable_);
    picker_ = new CodesignIdentityPicker(
        model_.selectedIdentity(),
        [this](const CodesignIdentity& identity) { model_.setSelectedIdentity(identity); },
        std::move(discover), std::move(run));
    layout->addWidget(picker_);

    const QString description = QString::fromStdString(AppReleaseSettingsModel::profileDescription());
    auto* box = new TextFieldBox("Notarization Keychain Profile", description,
                                 QString::fromStdString(model_.keychainProfile()), "notarytool-password");
    box->setObjectName("keychainProfile");
    profile_ = box->field();
    profile_->setObjectName("keychainProfileField");
    // textEdited fires for typing but not for setText, so the refresh below can fill the field
    // without storing the value again.
    connect(profile_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setKeychainProfile(text.toStdString()); });
    layout->addWidget(box);

    // Connected last, because refresh uses the label, picker and field, which all have to exist by
    // then.
    model_.changed = [this] { refresh(); };
}

// The model outlives this body by a moment while the view is already coming down, so the callback
// is cut first to keep refresh from running on it.
AppReleaseSettingsView::~AppReleaseSettingsView() { model_.changed = nullptr; }

void AppReleaseSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.loadSettings();
}

void AppReleaseSettingsView::refresh() {
    showUnreadableSettings(unreadable_, model_.unreadableNotice());
    picker_->setSelection(model_.selectedIdentity());
    const QString profile = QString::fromStdString(model_.keychainProfile());
    // setText moves the cursor to the end, so an unchanged value is skipped; otherwise a refresh
    // while the user types in the middle of the text would throw the cursor off.
    if (profile_->text() != profile)
        profile_->setText(profile);
}

CodesigningSettingsView::CodesigningSettingsView(std::string bundleIdentifier,
                                                 std::shared_ptr<StorageControllerProtocol> storage,
                                                 CodesignIdentityPickerModel::Discover discover,
                                                 BlockingRunner run, QWidget* parent)
    : QWidget(parent) {
    setObjectName("codesigningSettingsPage");
    QVBoxLayout* column =
        makeSettingsPage(this, "Codesigning", "key.2.on.ring", helpLink(ServiceURL::help::codesigning()));
    column->addWidget(markdownLabel(AppReleaseSettingsModel::explanation(), secondaryText()));
    settings_ = new AppReleaseSettingsView(std::move(bundleIdentifier), std::move(storage),
                                           std::move(discover), std::move(run));
    column->addWidget(settings_);
    column->addStretch(1);
}

} // namespace tarvo
