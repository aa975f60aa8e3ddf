/*
 * Plays an account session with one sample user held in memory. Signing in, signing out and
 * renaming change the state first and tell the delegate last, so a delegate that asks back finds
 * the new state.
 */
#include "TarvoCore/App/MockAuthController.hpp"

namespace tarvo {

MockAuthController::MockAuthController(AuthState state,
                                       std::shared_ptr<TokenControllerProtocol> tokenController)
    : state_(std::move(state)), tokenController_(std::move(tokenController)) {}

User MockAuthController::signIn() {
    state_ = AuthState::authenticated(sampleUser_);
    tokenController_->saveToken(SecretText("mock-token"));
    // lock() keeps the delegate alive during the call; one that is gone or was never set is
    // skipped.
    if (auto delegate = delegate_.lock())
        delegate->didLogin(*this, sampleUser_);
    return sampleUser_;
}

User MockAuthController::registerUser(const std::string&, const SecretText&, const std::string&) {
    return signIn();
}
User MockAuthController::login(const std::string&, const SecretText&) { return signIn(); }

void MockAuthController::logout() {
    state_ = AuthState::unauthenticated();
    tokenController_->deleteToken();
    if (auto delegate = delegate_.lock())
        delegate->didLogout(*this, sampleUser_);
}

User MockAuthController::update(const std::string& name) {
    // Changed in place, so the new name is still there at the next sign-in.
    sampleUser_.name = name;
    state_ = AuthState::authenticated(sampleUser_);
    if (auto delegate = delegate_.lock())
        delegate->didUpdate(*this, sampleUser_);
    return sampleUser_;
}

} // namespace tarvo
