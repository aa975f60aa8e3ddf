/*
 * Chooses between two token sources once, at construction, and routes every later call by that
 * choice. With a token from the variables, reads return it and writes are dropped without an
 * error, so the wrapped controller is never called; without one, each call is forwarded unchanged.
 */
#include "TarvoCLI/Support/EnvironmentTokenController.hpp"

namespace tarvo {

EnvironmentTokenController::EnvironmentTokenController(std::shared_ptr<TokenControllerProtocol> base,
                                                       const Environment& environment)
    : base_(std::move(base)) {
    // Looked up only here, so a later change to the variables has no effect.
    auto found = environment.find("TARVO_TOKEN");
    // Kept exactly as given: spaces are part of the token the user chose.
    if (found != environment.end() && !found->second.empty())
        envToken_ = SecretText(found->second);
}

std::optional<SecretText> EnvironmentTokenController::getToken() const {
    if (envToken_)
        return envToken_;
    return base_->getToken();
}

void EnvironmentTokenController::saveToken(const SecretText& token) {
    if (!envToken_)
        base_->saveToken(token);
}

std::optional<SecretText> EnvironmentTokenController::currentToken() const {
    if (envToken_)
        return envToken_;
    return base_->currentToken();
}

void EnvironmentTokenController::deleteToken() {
    if (!envToken_)
        base_->deleteToken();
}

std::vector<SecretText> EnvironmentTokenController::pendingRevocations() const {
    if (envToken_)
        return {};
    return base_->pendingRevocations();
}

// The wrapped controller is asked only without a variable token; with one the answer is false,
// since nothing was kept.
bool EnvironmentTokenController::keepForRevocation(const SecretText& token) {
    return !envToken_ && base_->keepForRevocation(token);
}

void EnvironmentTokenController::revocationEnded(const SecretText& token) {
    if (!envToken_)
        base_->revocationEnded(token);
}

} // namespace tarvo
