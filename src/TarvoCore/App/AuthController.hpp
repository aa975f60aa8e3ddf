#pragma once

#include "Platform/Error.hpp"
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
/// thread reads the state. A sign-out removes the local session first (the stored token, then
/// the cached user) and only then revokes the token it read at the service, so neither a slow
/// service nor a sign-in meanwhile can leave the old token stored or take the new one. The token
/// is kept for revocation before it is deleted, and forgotten once the service has ended it: a
/// sign-out (or sign-in) that reaches the service ends every token an earlier one could not.
class AuthController : public AuthControllerProtocol, public ObservableObject {
public:
    /// A sign-out that left the session in place, on purpose: its token could neither be kept
    /// to end later nor ended now. what() says why and what to do.
    class SessionKept : public Error {
    public:
        using Error::Error;
    };

    /// Starts authenticated when the settings store holds a readable user; asks nobody else.
    AuthController(std::shared_ptr<TokenControllerProtocol> tokenController,
                   std::shared_ptr<APIClient> apiClient,
                   std::shared_ptr<StorageControllerProtocol> storageController);

    AuthState state() const override;
    std::shared_ptr<AuthControllerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AuthControllerDelegate> delegate) override;

    /// A sign-in also ends at the service the token it replaces and those earlier sign-outs kept
    /// (endPendingRevocations()); what it cannot end stays kept and does not fail it. One whose
    /// user cannot be cached in the settings is undone (the token it got ended) and throws.
    /// A registration whose answer is lost is settled by signing in to the account: throws
    /// serviceOutcome::OutcomeUnknown when that cannot tell.
    User registerUser(const std::string& email, const SecretText& password, const std::string& name) override;
    User login(const std::string& email, const SecretText& password) override;
    /// What a sign-out achieved at the service, once the local session is gone.
    struct SignOutOutcome {
        /// No token signed out here still works: the service ended each, or had ended it
        /// already. Also true when none was stored.
        bool revoked = true;
        /// Why the service could not be told, in words for the user.
        std::optional<std::string> problem;
        /// Some that still work are kept, for a later sign-out to end.
        bool pending = false;
        /// Kept entries this version cannot read: tokens in them may still work, so this is no
        /// "logged out" either, though `revoked` may be true.
        std::size_t unreadableKept = 0;
        /// The service gave no answer (`problem` says why): it may have ended the token all the
        /// same, or may yet, and still accepted it when asked right afterwards.
        bool unknown = false;

        /// What the user is told when a token signed out here may still work: the one text of
        /// both programs, whatever signed out. Nothing when every one has ended.
        std::optional<std::string> notice() const;
    };

    /// endSessionLocally(), then the service is told: of this token and of every one an earlier
    /// sign-out kept. Looks for a stored token also when nobody is signed in, so a sign-out that
    /// could not remove it is finished by the next one. Throws when a token may be left stored.
    SignOutOutcome signOut();
    /// Ends at the service the tokens earlier sign-outs kept (none is the token in use now).
    SignOutOutcome endPendingRevocations();
    /// signOut(); a service that cannot be told does not fail it.
    void logout() override { signOut(); }
    Revocation endSessionLocally() override;
    Revocation endRefusedSession(const std::optional<SecretText>& refusedToken) override;
    User update(const std::string& name) override;
    User fetchUser() override;
    void requestPasswordReset(const std::string& email) override;
    void changePassword(const SecretText& currentPassword, const SecretText& newPassword) override;

private:
    /// What the local half of a sign-out leaves to the service.
    struct LocalEnd {
        std::optional<User> user;
        /// The token removed, to revoke.
        std::optional<SecretText> token;
        /// Why the token could not be read, when it could not: it cannot be revoked then.
        std::optional<std::string> unread;
        bool ended = false;
        /// The token is kept for revocation until the service ends it.
        bool kept = false;
        /// Nothing was ended: the token found no room to be kept, and stays stored.
        bool noRoom = false;
    };
    /// endLocally() for a sign-out; a token that finds no room to be kept makes room by ending
    /// kept ones at the service, else is ended there itself before it is removed. Throws
    /// SessionKept when neither can be done.
    LocalEnd endLocallyMakingRoom();
    /// Keeps the stored token for revocation, removes it, then the cached user; with `refused`,
    /// only when that is the stored token (which needs no revoking then).
    LocalEnd endLocally(const std::optional<SecretText>* refused);
    /// Ends `end`'s token at the service, and every token kept for it.
    static SignOutOutcome revoke(APIClient& client, TokenControllerProtocol& tokens, const LocalEnd& end);
    /// Tells the delegate of an ended sign-in; returns the revocation still to run.
    Revocation finishLocally(const LocalEnd& end);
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
    /// Counts the sessions begun and ended: an account answer for an ended one is not adopted.
    unsigned long long session_ = 0;
    /// Held across the keychain and settings steps that begin or end a session, so a sign-out's
    /// reading and removal are one step against a sign-in's storing.
    std::mutex sessionChange_;
    std::weak_ptr<AuthControllerDelegate> delegate_;
};

} // namespace tarvo
