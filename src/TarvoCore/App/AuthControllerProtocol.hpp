#pragma once

#include "Models/Secret.hpp"
#include "TarvoCore/App/AuthState.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

class AuthControllerProtocol;

/// Told after the controller's own work is done; the controller waits for each call.
class AuthControllerDelegate {
public:
    virtual ~AuthControllerDelegate() = default;
    virtual void didLogin(AuthControllerProtocol& controller, const User& user) = 0;
    virtual void didLogout(AuthControllerProtocol& controller, const User& user) = 0;
    virtual void didUpdate(AuthControllerProtocol& controller, const User& user) = 0;
};

/// The user's standing with the service. Every operation fails with the error of the
/// collaborator that failed, unchanged.
class AuthControllerProtocol {
public:
    virtual ~AuthControllerProtocol() = default;

    /// A copy: the state may change on a worker meanwhile.
    virtual AuthState state() const = 0;
    virtual std::shared_ptr<AuthControllerDelegate> delegate() const = 0;
    /// Held weakly: the controller never keeps its delegate alive.
    virtual void setDelegate(std::weak_ptr<AuthControllerDelegate> delegate) = 0;

    virtual User registerUser(const std::string& email, const SecretText& password,
                              const std::string& name) = 0;
    virtual User login(const std::string& email, const SecretText& password) = 0;
    virtual void logout() = 0;
    /// The half of a sign-out that tells the service. It never throws; it returns what the user
    /// must be told when a token it was to end may still work (kept for a later sign-out to end),
    /// in the words the command line uses, and nothing when none does.
    using Revocation = std::function<std::optional<std::string>()>;
    /// The local half of a sign-out, done now: afterwards no token of the session is stored and
    /// nobody is signed in. Returns the other half, telling the service (of this token and of those
    /// earlier sign-outs kept), for the caller to run when it can (it may be empty); a token it
    /// cannot end stays kept for the next one. Throws when a token may be left stored; the session
    /// then stays as it is stored, for a later sign-out to end.
    virtual Revocation endSessionLocally() {
        logout();
        return {};
    }
    /// endSessionLocally() when `refusedToken` (what a refused request carried) is the session's
    /// token. A session begun since, or one whose token cannot be read to compare, stays, and
    /// nothing is returned to run.
    virtual Revocation endRefusedSession(const std::optional<SecretText>& /*refusedToken*/) {
        logout();
        return {};
    }
    virtual User update(const std::string& name) = 0;
    virtual User fetchUser() = 0;
    virtual void requestPasswordReset(const std::string& email) = 0;
    virtual void changePassword(const SecretText& currentPassword, const SecretText& newPassword) = 0;

    /// The signed-in user, or nothing.
    std::optional<User> user() const {
        const AuthState current = state();
        if (const User* user = current.user())
            return *user;
        return std::nullopt;
    }
};

} // namespace tarvo
