#pragma once

#include "Models/Secret.hpp"
#include "TarvoAPI/TokenProviding.hpp"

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
};

} // namespace tarvo
