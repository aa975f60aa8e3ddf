#include "TarvoCLI/Support/SignInTokenProvider.hpp"

#include "Models/User.hpp"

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

std::optional<std::string> SignInTokenProvider::problem() const { return problemWith(tokens_->getToken()); }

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
    // One keychain read per request.
    auto token = tokens_->getToken();
    if (auto text = problemWith(token))
        throw SignInError(*text);
    // A sign-in carries no stored token it cannot send: the answer replaces it anyway.
    if (signingIn_ && token && !tokens_->environmentToken() && hasControlCharacter(token->reveal()))
        return std::nullopt;
    return token;
}

} // namespace tarvo
