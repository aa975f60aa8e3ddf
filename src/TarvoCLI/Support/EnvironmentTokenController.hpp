#pragma once

#include "Platform/Process.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

#include <memory>

namespace tarvo {

/// Lets TARVO_TOKEN stand in for the stored sign-in: while it is set (and not empty) every request
/// carries it, and saving or deleting a token leaves the stored one alone. Otherwise everything
/// goes to `base`.
class EnvironmentTokenController : public TokenControllerProtocol {
public:
    EnvironmentTokenController(std::shared_ptr<TokenControllerProtocol> base, const Environment& environment);

    std::optional<SecretText> getToken() const override;
    void saveToken(const SecretText& token) override;
    void deleteToken() override;
    /// TARVO_TOKEN while it is set: the session of this run, which a sign-out ends at the service.
    std::optional<SecretText> currentToken() const override;
    /// While TARVO_TOKEN is set the stored ones are left alone: the variable's token is the
    /// user's to keep, and a run with it needs no keychain.
    std::vector<SecretText> pendingRevocations() const override;
    bool keepForRevocation(const SecretText& token) override;
    bool keepsForRevocation() const override { return !envToken_ && base_->keepsForRevocation(); }
    std::size_t unreadableRevocations() const override {
        return envToken_ ? 0 : base_->unreadableRevocations();
    }
    void revocationEnded(const SecretText& token) override;

    bool hasEnvironmentToken() const { return envToken_.has_value(); }
    /// TARVO_TOKEN as given; nothing when it is not set or empty.
    const std::optional<SecretText>& environmentToken() const { return envToken_; }

private:
    std::shared_ptr<TokenControllerProtocol> base_;
    std::optional<SecretText> envToken_;
};

} // namespace tarvo
