#include "TarvoCore/App/AuthController.hpp"

namespace tarvo {

namespace {
User toUser(const UserResponse& response) { return User{response.id, response.name, response.email}; }
} // namespace

AuthController::AuthController(std::shared_ptr<TokenControllerProtocol> tokenController,
                               std::shared_ptr<APIClient> apiClient,
                               std::shared_ptr<StorageControllerProtocol> storageController)
    : tokenController_(std::move(tokenController)), apiClient_(std::move(apiClient)),
      storageController_(std::move(storageController)) {
    if (std::optional<User> cached = storageController_->get<User>(userKey_))
        state_ = AuthState::authenticated(std::move(*cached));
}

void AuthController::setDelegate(std::weak_ptr<AuthControllerDelegate> delegate) {
    writeAlways(delegate_, std::move(delegate), "delegate");
}

User AuthController::signIn(const AuthResponse& response) {
    User user = toUser(response.user);
    tokenController_->saveToken(response.token);
    storageController_->set(user, userKey_);
    write(state_, AuthState::authenticated(user), "state");
    if (auto delegate = delegate_.lock())
        delegate->didLogin(*this, user);
    return user;
}

User AuthController::registerUser(const std::string& email, const SecretText& password,
                                  const std::string& name) {
    return signIn(apiClient_->registerUser(RegisterRequest{email, password, name}));
}

User AuthController::login(const std::string& email, const SecretText& password) {
    return signIn(apiClient_->login(LoginRequest{email, password}));
}

void AuthController::logout() {
    const User* current = state_.user();
    if (!current)
        return;
    const User user = *current;
    write(state_, AuthState::unauthenticated(), "state");
    try {
        apiClient_->logout();
    } catch (const std::exception&) {
        // Signing out here does not depend on the service agreeing.
    }
    storageController_->deleteValue(userKey_);
    tokenController_->deleteToken();
    if (auto delegate = delegate_.lock())
        delegate->didLogout(*this, user);
}

User AuthController::adopt(const UserResponse& response) {
    User user = toUser(response);
    storageController_->set(user, userKey_);
    write(state_, AuthState::authenticated(user), "state");
    return user;
}

User AuthController::update(const std::string& name) {
    User user = adopt(apiClient_->updateUser(UserUpdateRequest{name}));
    if (auto delegate = delegate_.lock())
        delegate->didUpdate(*this, user);
    return user;
}

User AuthController::fetchUser() { return adopt(apiClient_->getUser()); }

void AuthController::requestPasswordReset(const std::string& email) {
    apiClient_->requestPasswordReset(email);
}

void AuthController::changePassword(const SecretText& currentPassword, const SecretText& newPassword) {
    apiClient_->changePassword(currentPassword, newPassword);
}

} // namespace tarvo
