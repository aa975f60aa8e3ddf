#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/AuthControllerProtocol.hpp"
#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <memory>
#include <mutex>

namespace tarvo {

/// Signs users in and out through the service. The token lives only in the token store; a copy
/// of the signed-in user is cached under "user" in the settings store, so the next start of
/// either program begins signed in without asking the service. Observed properties: "state"
/// and "delegate". Any thread may call it: the desktop signs in and out on workers while its UI
/// thread reads the state. A sign-out removes only the session it ends: one that a sign-in has
/// replaced meanwhile keeps the new token and user.
class AuthController : public AuthControllerProtocol, public ObservableObject {
public:
    /// Starts authenticated when the settings store holds a readable user; asks nobody else.
    AuthController(std::shared_ptr<TokenControllerProtocol> tokenController,
                   std::shared_ptr<APIClient> apiClient,
                   std::shared_ptr<StorageControllerProtocol> storageController);

    AuthState state() const override;
    std::shared_ptr<AuthControllerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AuthControllerDelegate> delegate) override;

    User registerUser(const std::string& email, const SecretText& password, const std::string& name) override;
    User login(const std::string& email, const SecretText& password) override;
    /// Signs out at once, before the service is told; the service's answer is not waited on
    /// for anything but its end, and its failure is ignored.
    void logout() override;
    User update(const std::string& name) override;
    User fetchUser() override;
    void requestPasswordReset(const std::string& email) override;
    void changePassword(const SecretText& currentPassword, const SecretText& newPassword) override;

private:
    User signIn(const AuthResponse& response);
    /// Caches the user and makes it the signed-in one, unless the session the request was sent
    /// for (`session`) has ended meanwhile.
    User adopt(const UserResponse& response, unsigned long long session);
    unsigned long long session() const;

    std::shared_ptr<TokenControllerProtocol> tokenController_;
    std::shared_ptr<APIClient> apiClient_;
    std::shared_ptr<StorageControllerProtocol> storageController_;
    const std::string userKey_ = "user";
    /// Guards `state_` and `session_`; never held across a call out.
    mutable std::mutex stateLock_;
    AuthState state_ = AuthState::unauthenticated();
    /// Counts the sessions begun: a sign-out compares the one it ends with the current one.
    unsigned long long session_ = 0;
    /// Held across the keychain and settings steps that begin or end a session, so a sign-out's
    /// comparison and its removal are one step against a sign-in's storing.
    std::mutex sessionChange_;
    std::weak_ptr<AuthControllerDelegate> delegate_;
};

} // namespace tarvo
