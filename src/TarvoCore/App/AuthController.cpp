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

AuthState AuthController::state() const {
    std::lock_guard lock(stateLock_);
    return state_;
}

unsigned long long AuthController::session() const {
    std::lock_guard lock(stateLock_);
    return session_;
}

User AuthController::signIn(const AuthResponse& response) {
    User user = toUser(response.user);
    {
        std::lock_guard change(sessionChange_);
        tokenController_->saveToken(response.token);
        storageController_->set(user, userKey_);
        std::lock_guard lock(stateLock_);
        ++session_;
        state_ = AuthState::authenticated(user);
    }
    notify("state");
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
    std::optional<User> user;
    unsigned long long ending = 0;
    {
        std::lock_guard lock(stateLock_);
        const User* current = state_.user();
        if (!current)
            return;
        user = *current;
        // Signed out is a session of its own: a sign-in after this one begins the next.
        ending = ++session_;
        state_ = AuthState::unauthenticated();
    }
    notify("state");
    try {
        apiClient_->logout();
    } catch (const std::exception&) {
        // Signing out here does not depend on the service agreeing.
    }
    {
        std::lock_guard change(sessionChange_);
        // A sign-in while the service was told began a session of its own: its token and user
        // stay, and nobody is told of this sign-out any more.
        if (session() != ending)
            return;
        storageController_->deleteValue(userKey_);
        tokenController_->deleteToken();
    }
    if (auto delegate = delegate_.lock())
        delegate->didLogout(*this, *user);
}

User AuthController::adopt(const UserResponse& response, unsigned long long session) {
    User user = toUser(response);
    std::lock_guard change(sessionChange_);
    bool changed = false;
    {
        std::lock_guard lock(stateLock_);
        if (session_ != session)
            return user; // signed out or in again meanwhile: this answer is no longer the user's
        AuthState next = AuthState::authenticated(user);
        changed = state_ != next;
        state_ = std::move(next);
    }
    storageController_->set(user, userKey_);
    if (changed)
        notify("state");
    return user;
}

User AuthController::update(const std::string& name) {
    const unsigned long long current = session();
    User user = adopt(apiClient_->updateUser(UserUpdateRequest{name}), current);
    if (auto delegate = delegate_.lock())
        delegate->didUpdate(*this, user);
    return user;
}

User AuthController::fetchUser() {
    const unsigned long long current = session();
    return adopt(apiClient_->getUser(), current);
}

void AuthController::requestPasswordReset(const std::string& email) {
    apiClient_->requestPasswordReset(email);
}

void AuthController::changePassword(const SecretText& currentPassword, const SecretText& newPassword) {
    apiClient_->changePassword(currentPassword, newPassword);
}

} // namespace tarvo
