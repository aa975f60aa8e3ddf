/*
 * Keeps the current token and the tokens awaiting revocation in plain public members, so a caller
 * can preset or inspect both, and they last only as long as the object.
 */
#pragma once

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

namespace tarvo {

/// The token in memory, for previews.
class MockTokenController : public TokenControllerProtocol {
public:
    // currentToken() is not overridden here, so the base class answers it through this method too.
    std::optional<SecretText> getToken() const override { return savedToken; }
    void saveToken(const SecretText& token) override { savedToken = token; }
    void deleteToken() override { savedToken.reset(); }
    std::vector<SecretText> pendingRevocations() const override { return pending.tokens; }
    bool keepForRevocation(const SecretText& token) override {
        pending.add(token);
        return true;
    }
    void revocationEnded(const SecretText& token) override { pending.remove(token); }

    std::optional<SecretText> savedToken;
    PendingRevocationList pending;
};

} // namespace tarvo
