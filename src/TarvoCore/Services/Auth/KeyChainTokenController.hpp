#pragma once

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

#include <memory>

namespace tarvo {

/// The token in the keychain, read anew for every request, so a sign-in made by the other
/// program counts at this one's next request.
class KeyChainTokenController : public TokenControllerProtocol {
public:
    explicit KeyChainTokenController(std::shared_ptr<KeyChainStore> keyChain)
        : keyChain_(std::move(keyChain)) {}

    const KeyChainStore& keyChain() const { return *keyChain_; }

    /// Absent for any failure of the keychain (no item, refused access, unreadable bytes).
    std::optional<SecretText> getToken() const override;
    void saveToken(const SecretText& token) override { keyChain_->setAPIToken(token); }
    void deleteToken() override { keyChain_->deleteAPIToken(); }
    std::optional<SecretText> currentToken() const override;
    std::vector<SecretText> pendingRevocations() const override { return keyChain_->getPendingRevocations(); }
    bool keepForRevocation(const SecretText& token) override;
    void revocationEnded(const SecretText& token) override { keyChain_->deletePendingRevocation(token); }
    std::size_t unreadableRevocations() const override { return keyChain_->unreadablePendingRevocations(); }

private:
    std::shared_ptr<KeyChainStore> keyChain_;
};

} // namespace tarvo
