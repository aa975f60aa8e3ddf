#include "TarvoCLI/Support/SignInTokenProvider.hpp"

#include "Models/User.hpp"
#include "TarvoCore/Services/Auth/RequestToken.hpp"

namespace tarvo {

namespace {

bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

} // namespace

SignInTokenProvider::SignInTokenProvider(std::shared_ptr<EnvironmentTokenController> tokens,
                                         std::function<std::optional<User>()> signedInUser)
    : tokens_(std::move(tokens)), signedInUser_(std::move(signedInUser)) {}

std::optional<std::string> SignInTokenProvider::problem() const {
    if (signingIn_ && !tokens_->environmentToken())
        return std::nullopt;
    try {
        return problemWith(requestToken(*tokens_, loginHint));
    } catch (const UnreadableTokenError& error) {
        return std::string(error.what());
    }
}

std::optional<std::string> SignInTokenProvider::problemWith(const std::optional<SecretText>& token) const {
    if (tokens_->environmentToken()) {
        if (hasControlCharacter(tokens_->environmentToken()->reveal()))
            return std::string("The token in TARVO_TOKEN holds control characters and cannot be sent. Set "
                               "TARVO_TOKEN to the token exactly as issued.");
        return std::nullopt;
    }
    if (signingIn_)
        return std::nullopt;
    const std::optional<User> user = signedInUser_ ? signedInUser_() : std::nullopt;
    if (user && !token)
        return "Signed in as " + user->email + ", but no API token could be read from the keychain. " +
               loginHint;
    return std::nullopt;
}

std::optional<SecretText> SignInTokenProvider::getToken() const {
    // A sign-in carries no stored token: the answer replaces it, so one that cannot be read or
    // sent never stands in its way.
    if (signingIn_ && !tokens_->environmentToken())
        return std::nullopt;
    // One keychain read per request; an item that cannot be read fails it, naming the item.
    auto token = requestToken(*tokens_, loginHint);
    if (auto text = problemWith(token))
        throw SignInError(*text);
    return token;
}

} // namespace tarvo
