/*
 * Holds the editable copy of an app's Stripe settings next to the record they came from, and turns
 * the two into what a save sends. Each edit only changes the copy and notifies; the webhook
 * address and the snippet are read from the record, not from the edits. A save moves the button
 * from idle to loading, then back to idle on failure, or to done for one second on success.
 */
#include "Settings/Licensing/LicensingSettingsModel.hpp"

#include "TarvoCore/Extensions/ServiceURL.hpp"

namespace tarvo {

LicensingSettingsModel::LicensingSettingsModel(ServerApp serverApp, Save onSave, Clock& clock)
    : serverApp_(std::move(serverApp)), onSave_(std::move(onSave)), clock_(clock),
      stripeSecretKey_(serverApp_.stripeSecretKey.value_or(SecretText())),
      stripeWebhookSecret_(serverApp_.stripeWebhookSecret.value_or(SecretText())),
      stripeManagedPayments_(serverApp_.stripeManagedPayments) {}

void LicensingSettingsModel::setStripeSecretKey(SecretText text) {
    stripeSecretKey_ = std::move(text);
    notify();
}

void LicensingSettingsModel::setStripeWebhookSecret(SecretText text) {
    stripeWebhookSecret_ = std::move(text);
    notify();
}

void LicensingSettingsModel::setStripeManagedPayments(bool on) {
    stripeManagedPayments_ = on;
    notify();
}

// With nothing stored, an empty field gives nothing to send; with "a" stored, "a" gives nothing,
// "b" gives "b" and an emptied field gives the empty text.
std::optional<SecretText> LicensingSettingsModel::changedValue(const SecretText& field,
                                                               const std::optional<SecretText>& stored) {
    if (field == stored.value_or(SecretText()))
        return std::nullopt;
    // An emptied field is sent as the empty text, which removes the stored value.
    return field;
}

ServerApp LicensingSettingsModel::editedRecord() const {
    // Starting from the whole record keeps its other fields as they were. Both secrets are then
    // overwritten, so an unchanged one leaves the copy even though the record holds it.
    ServerApp record = serverApp_;
    record.stripeSecretKey = changedValue(stripeSecretKey_, serverApp_.stripeSecretKey);
    record.stripeWebhookSecret = changedValue(stripeWebhookSecret_, serverApp_.stripeWebhookSecret);
    record.stripeManagedPayments = stripeManagedPayments_;
    return record;
}

void LicensingSettingsModel::save() {
    if (buttonState_ != ButtonState::idle || !onSave_)
        return;
    // Set before the call, so that a reply given from inside onSave_ is not overwritten by the
    // loading state.
    buttonState_ = ButtonState::loading;
    notify();
    std::weak_ptr<LicensingSettingsModel> weak = weak_from_this();
    onSave_(editedRecord(), [weak](std::optional<ServerApp> saved, std::exception_ptr error) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!saved) {
            self->error_ = error;
            self->buttonState_ = ButtonState::idle;
            self->notify();
            return;
        }
        // The record is replaced first: the fields are refilled from it, and the next save
        // compares against it.
        self->serverApp_ = std::move(*saved);
        self->stripeSecretKey_ = self->serverApp_.stripeSecretKey.value_or(SecretText());
        self->stripeWebhookSecret_ = self->serverApp_.stripeWebhookSecret.value_or(SecretText());
        self->buttonState_ = ButtonState::done;
        self->notify();
        self->clock_.after(std::chrono::seconds(1), &self->timers_, [weak] {
            if (auto model = weak.lock()) {
                model->buttonState_ = ButtonState::idle;
                model->notify();
            }
        });
    });
}

QString LicensingSettingsModel::webhookURL() const {
    return QString::fromStdString(ServiceURL::stripeWebhookURL(serverApp_.bundleIdentifier).text());
}

std::optional<std::string> LicensingSettingsModel::integrationSnippet() const {
    if (!serverApp_.licensePublicKey)
        return std::nullopt;
    return "let licensing = try! TarvoLicensing(\n    publicKey: \"" + *serverApp_.licensePublicKey +
           "\",\n    bundleIdentifier: \"" + serverApp_.bundleIdentifier + "\",\n)";
}

void LicensingSettingsModel::clearError() {
    error_ = nullptr;
    notify();
}

} // namespace tarvo
