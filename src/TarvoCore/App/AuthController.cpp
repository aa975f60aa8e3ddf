#include "TarvoCore/App/AuthController.hpp"

#include "TarvoAPI/APIError.hpp"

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

AuthController::LocalEnd AuthController::endLocally(const std::optional<SecretText>* refused) {
    LocalEnd end;
    {
        std::lock_guard change(sessionChange_);
        // Read first: the token removed here is the one the service is told of afterwards.
        bool unreadable = false;
        try {
            end.token = tokenController_->currentToken();
        } catch (const std::exception& error) {
            // A refusal cannot be matched with a token that cannot be read: the keychain, not
            // the sign-in, is what failed, so the session stays. Nor is there anything known to
            // end when nobody is signed in (a machine without a keyring, say).
            if (refused || (!state().user() && !storageController_->data(userKey_)))
                return end;
            unreadable = true;
            end.unread = error.what();
        }
        if (refused && end.token != *refused)
            return end;
        {
            std::lock_guard lock(stateLock_);
            if (const User* current = state_.user())
                end.user = *current;
            // Signed out is a session of its own: a late account answer is not adopted.
            ++session_;
            state_ = AuthState::unauthenticated();
        }
        if (end.token || unreadable) {
            try {
                tokenController_->deleteToken();
            } catch (...) {
                // The token may still be stored: so is the session, for a later sign-out to end.
                std::lock_guard lock(stateLock_);
                if (end.user)
                    state_ = AuthState::authenticated(*end.user);
                throw;
            }
        }
        if (storageController_->data(userKey_))
            storageController_->deleteValue(userKey_);
        end.ended = true;
    }
    if (end.user)
        notify("state");
    return end;
}

AuthController::SignOutOutcome AuthController::revoke(APIClient& client, const LocalEnd& end) {
    if (end.unread)
        return {false, "the token could not be read to end it there: " + *end.unread};
    if (!end.token)
        return {};
    try {
        client.logout(*end.token);
        return {};
    } catch (const APIError& error) {
        // Refused as not signed in: the token had stopped working already.
        if (error.kind() == APIError::Kind::unauthorized)
            return {};
        return {false, error.what()};
    } catch (const std::exception& error) {
        return {false, error.what()};
    }
}

AuthController::SignOutOutcome AuthController::signOut() {
    const LocalEnd end = endLocally(nullptr);
    // Told once the sign-out is done here: a sign-in while the service is told comes after it.
    if (end.user)
        if (auto delegate = delegate_.lock())
            delegate->didLogout(*this, *end.user);
    return revoke(*apiClient_, end);
}

std::function<void()> AuthController::endSessionLocally() { return finishLocally(endLocally(nullptr)); }

std::function<void()> AuthController::endRefusedSession(const std::optional<SecretText>& refusedToken) {
    return finishLocally(endLocally(&refusedToken));
}

std::function<void()> AuthController::finishLocally(const LocalEnd& end) {
    if (end.user)
        if (auto delegate = delegate_.lock())
            delegate->didLogout(*this, *end.user);
    // A token that could not be read cannot be revoked; none stored needs no revoking.
    if (!end.ended || !end.token)
        return {};
    return [client = apiClient_, end] { revoke(*client, end); };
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
