#pragma once

#include "Models/Secret.hpp"
#include "TarvoAPI/TokenProviding.hpp"

#include <vector>

namespace tarvo {

/// The one place where the signed-in account's API token lives: read for every request,
/// replaced at sign-in, removed at sign-out.
class TokenControllerProtocol : public TokenProviding {
public:
    /// The store's errors reach the caller.
    virtual void saveToken(const SecretText& token) = 0;
    /// A missing token is no error; other failures of the store reach the caller.
    virtual void deleteToken() = 0;
    /// The token a sign-out ends, read to revoke it: absent when none is stored. Unlike
    /// getToken(), a store that cannot be read (locked, not running) is an error, not "none".
    virtual std::optional<SecretText> currentToken() const { return getToken(); }

    /// Tokens signed out here whose end at the service is not confirmed yet, oldest first, for a
    /// later sign-out (or sign-in) to end. The store's errors reach the caller.
    virtual std::vector<SecretText> pendingRevocations() const = 0;
    /// Keeps `token` among them before it is deleted, so that no cut loses it. False when it
    /// could not be kept (the store has no room, or it is not this store's to keep); the store's
    /// errors reach the caller.
    virtual bool keepForRevocation(const SecretText& token) = 0;
    /// Whether this store keeps tokens for revocation at all: a false keepForRevocation() of one
    /// that does means it has no room.
    virtual bool keepsForRevocation() const { return true; }
    /// Forgets `token` once the service has ended it; the store's errors reach the caller.
    virtual void revocationEnded(const SecretText& token) = 0;
    /// How many kept entries this version cannot read: tokens in them may still work. The
    /// store's errors reach the caller.
    virtual std::size_t unreadableRevocations() const { return 0; }
};

} // namespace tarvo
