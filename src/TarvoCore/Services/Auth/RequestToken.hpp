#pragma once

#include "Platform/Error.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// The stored API token is there but cannot be read: its bytes are no token (a newer version's
/// form, a damaged item) or the keychain refused access to it. A request fails with this instead
/// of going out without a token, which the service would only answer with "not signed in".
class UnreadableTokenError : public Error {
public:
    using Error::Error;
};

/// The token a request carries, read once from `tokens`: nothing when none is stored (signed
/// out). Throws UnreadableTokenError, naming the keychain item and ending with `signInAgain`
/// (how this program replaces it), when the item cannot be read; a keychain that did not answer
/// throws its own time-out. A keychain that cannot be reached at all still reads as no token.
/// Sign-ins never ask: they go without the stored token, which they replace.
std::optional<SecretText> requestToken(const TokenControllerProtocol& tokens, std::string_view signInAgain);

/// The service client's token source over the token store, for a program whose requests fail on
/// a token that cannot be read (requestToken()).
class RequestTokenSource : public TokenProviding {
public:
    RequestTokenSource(std::shared_ptr<const TokenControllerProtocol> tokens, std::string signInAgain)
        : tokens_(std::move(tokens)), signInAgain_(std::move(signInAgain)) {}

    std::optional<SecretText> getToken() const override { return requestToken(*tokens_, signInAgain_); }

private:
    std::shared_ptr<const TokenControllerProtocol> tokens_;
    std::string signInAgain_;
};

} // namespace tarvo
