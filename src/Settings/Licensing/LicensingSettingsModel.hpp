#pragma once

// The licensing page of a service-hosted app apart from drawing: the Stripe secrets and the
// managed-payments switch as edited, what Save sends of them, the Save button's states, the
// webhook address and the integration snippet.
//
// The secrets live in memory only, as SecretText: the app record's coding leaves them out of
// every stored copy, and they have no text form that could reach a log.

#include "Models/ServerApp.hpp"
#include "Settings/ViewModel.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/Clock.hpp"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// Made with std::make_shared; an answer that comes back after it is gone is dropped.
class LicensingSettingsModel : public std::enable_shared_from_this<LicensingSettingsModel>, public ViewModel {
public:
    using ButtonState = HeaderButton::State;
    /// The saved record as the service now holds it, or the failure.
    using SaveReply = std::function<void(std::optional<ServerApp>, std::exception_ptr)>;
    using Save = std::function<void(const ServerApp&, SaveReply)>;

    LicensingSettingsModel(ServerApp serverApp, Save onSave, Clock& clock = Clock::system());

    const ServerApp& serverApp() const { return serverApp_; }
    const SecretText& stripeSecretKey() const { return stripeSecretKey_; }
    void setStripeSecretKey(SecretText text);
    const SecretText& stripeWebhookSecret() const { return stripeWebhookSecret_; }
    void setStripeWebhookSecret(SecretText text);
    bool stripeManagedPayments() const { return stripeManagedPayments_; }
    void setStripeManagedPayments(bool on);

    /// What the record carries for one secret field: nothing when it equals the stored value
    /// (none counting as empty), the text as typed when changed, the empty text when emptied.
    static std::optional<SecretText> changedValue(const SecretText& field,
                                                  const std::optional<SecretText>& stored);
    /// The record Save hands on: the page's copy with the two changed values and the switch.
    ServerApp editedRecord() const;

    ButtonState buttonState() const { return buttonState_; }
    /// Ignored unless the button is idle.
    void save();

    /// The address the user registers with Stripe for this app.
    QString webhookURL() const;
    /// The integration code while the app has a licensing public key (an empty one too).
    std::optional<std::string> integrationSnippet() const;

    const std::exception_ptr& error() const { return error_; }
    void clearError();

private:
    ServerApp serverApp_;
    Save onSave_;
    Clock& clock_;
    QObject timers_;
    SecretText stripeSecretKey_;
    SecretText stripeWebhookSecret_;
    bool stripeManagedPayments_;
    ButtonState buttonState_ = ButtonState::idle;
    std::exception_ptr error_;
};

} // namespace tarvo
