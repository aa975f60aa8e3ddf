#include "TarvoCore/App/AuthController.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/Wording.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/UnsafeRequestError.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"

#include <algorithm>
#include <cctype>

namespace tarvo {

namespace {
User toUser(const UserResponse& response) { return User{response.id, response.name, response.email}; }

/// Why the service did not end a token; `unknown` when no answer came (it may have ended it).
struct Unended {
    std::string problem;
    bool unknown = false;
};

/// Asks the service to end `token`: nothing once it no longer works, else why that is not known.
std::optional<Unended> endAtService(APIClient& client, const SecretText& token) {
    std::string problem;
    try {
        client.logout(token);
        return std::nullopt;
    } catch (const APIError& error) {
        // Refused as not signed in: the token had stopped working already.
        if (error.kind() == APIError::Kind::unauthorized)
            return std::nullopt;
        if (error.kind() != APIError::Kind::noResponse)
            return Unended{error.what()};
        problem = error.what();
    } catch (const UnsafeRequestError& error) {
        // A token that no request can carry signs nobody in.
        if (error.kind() == UnsafeRequestError::Kind::malformedToken)
            return std::nullopt;
        return Unended{error.what()};
    } catch (const std::exception& error) {
        problem = error.what();
    }
    // No answer: the service may have ended it all the same, and a refusal of the token now
    // proves it did. One that still works may yet be ended by a request still on its way.
    try {
        client.checkToken(token);
    } catch (const APIError& error) {
        if (error.kind() == APIError::Kind::unauthorized)
            return std::nullopt;
    } catch (const std::exception&) {
    }
    return Unended{problem, true};
}
} // namespace

AuthController::AuthController(std::shared_ptr<TokenControllerProtocol> tokenController,
                               std::shared_ptr<APIClient> apiClient,
                               std::shared_ptr<StorageControllerProtocol> storageController)
    : tokenController_(std::move(tokenController)), apiClient_(std::move(apiClient)),
      storageController_(std::move(storageController)) {
    if (std::optional<User> cached = storageController_->getRemembered<User>(userKey_))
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
    std::optional<std::string> unsaved;
    bool sameToken = false;
    {
        std::lock_guard change(sessionChange_);
        // A sign-in over another one replaces its token here, not at the service: it is kept, and
        // ended below with those of earlier sign-outs.
        std::optional<SecretText> replaced;
        bool replacedKept = false;
        try {
            replaced = tokenController_->currentToken();
            sameToken = replaced == response.token;
            if (replaced && !sameToken)
                replacedKept = tokenController_->keepForRevocation(*replaced);
        } catch (const std::exception& error) {
            Log("auth").error("The token a sign-in replaces could not be kept to end it: {}", error.what());
        }
        // Replaces a stored token that cannot be read, too: signing in is how the user replaces it.
        tokenController_->saveToken(response.token);
        try {
            storageController_->set(user, userKey_);
        } catch (const std::exception& error) {
            // Signed in is the token and the cached user together: a token without its user
            // would serve requests while both programs tell nobody signed in. The sign-in is
            // undone instead, and the session before it stays as it was.
            unsaved = error.what();
            try {
                if (replaced) {
                    tokenController_->saveToken(*replaced);
                    if (replacedKept)
                        tokenController_->revocationEnded(*replaced);
                } else {
                    tokenController_->deleteToken();
                }
            } catch (const std::exception& undo) {
                Log("auth").error("The token of a sign-in that could not be saved stays stored: {}",
                                  undo.what());
            }
        }
        if (!unsaved) {
            std::lock_guard lock(stateLock_);
            ++session_;
            state_ = AuthState::authenticated(user);
        }
    }
    if (unsaved) {
        // Nobody keeps the new token now: it is ended, not left working at the service.
        if (!sameToken)
            endAtService(*apiClient_, response.token);
        throw Error("The sign-in could not be saved in the settings (" + *unsaved +
                    "), so it was undone: nothing on this computer is signed in with it");
    }
    notify("state");
    if (auto delegate = delegate_.lock())
        delegate->didLogin(*this, user);
    // The service has just answered: a good moment to end what earlier sign-outs could not.
    endPendingRevocations();
    return user;
}

User AuthController::registerUser(const std::string& email, const SecretText& password,
                                  const std::string& name) {
    std::optional<AuthResponse> made;
    try {
        made = apiClient_->registerUser(RegisterRequest{email, password, name});
    } catch (...) {
        // A lost answer may hide an account made all the same: a sign-in to it settles that,
        // and is the sign-in the registration would have made.
        const std::exception_ptr failure = std::current_exception();
        std::optional<AuthResponse> signedIn;
        const serviceOutcome::SettledChange settled = serviceOutcome::settleChange(failure, [&] {
            try {
                signedIn = apiClient_->login(LoginRequest{email, password});
                return true;
            } catch (const APIError& refusal) {
                if (refusal.kind() == APIError::Kind::unauthorized)
                    return false;
                throw;
            }
        });
        switch (settled.settled) {
        case serviceOutcome::Settled::applied:
            return signIn(*signedIn);
        case serviceOutcome::Settled::notApplied:
            throw;
        case serviceOutcome::Settled::unknown:
            throw serviceOutcome::OutcomeUnknown(
                serviceOutcome::changeUnknownSummary("The creation of the account " + email, failure,
                                                     "signing in to it", settled.readFailure),
                "Sign in with the same e-mail address and password to find out; if that is refused, "
                "register again.");
        }
    }
    return signIn(*made);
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
        } catch (const interruptCleanup::Interrupted&) {
            throw; // the run ends, and nothing was changed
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
        // Kept before it is deleted, so that a cut between the two loses nothing. A refused
        // token no longer works and needs no keeping. One that finds no room stays stored: it
        // is ended at the service before it may leave (endLocallyMakingRoom()).
        if (!refused && end.token) {
            end.kept = tokenController_->keepForRevocation(*end.token);
            if (!end.kept && tokenController_->keepsForRevocation()) {
                end.noRoom = true;
                return end;
            }
        }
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

AuthController::SignOutOutcome AuthController::revoke(APIClient& client, TokenControllerProtocol& tokens,
                                                      const LocalEnd& end) {
    SignOutOutcome outcome;
    if (end.unread)
        outcome = {false, "the token could not be read to end it there: " + *end.unread};
    struct Ending {
        SecretText token;
        bool kept;
    };
    // This sign-out's token first, then those that earlier ones kept.
    std::vector<Ending> toEnd;
    if (end.token)
        toEnd.push_back({*end.token, end.kept});
    try {
        // A session begun since (here or by the other program) is never ended from here.
        const std::optional<SecretText> inUse = tokens.getToken();
        outcome.unreadableKept = tokens.unreadableRevocations();
        for (SecretText& kept : tokens.pendingRevocations()) {
            auto same = std::find_if(toEnd.begin(), toEnd.end(),
                                     [&](const Ending& ending) { return ending.token == kept; });
            if (same != toEnd.end())
                same->kept = true;
            else if (kept != inUse)
                toEnd.push_back({std::move(kept), true});
        }
    } catch (const interruptCleanup::Interrupted&) {
        throw;
    } catch (const std::exception& error) {
        // They stay kept, for a later sign-out that can read them.
        outcome.revoked = false;
        outcome.pending = true;
        if (!outcome.problem)
            outcome.problem =
                std::string("the tokens of earlier sign-outs could not be read: ") + error.what();
    }
    for (auto ending = toEnd.begin(); ending != toEnd.end(); ++ending) {
        if (std::optional<Unended> unended = endAtService(client, ending->token)) {
            // The others would meet the same service: they wait, kept, for a later sign-out.
            outcome.revoked = false;
            if (!outcome.problem) {
                outcome.problem = std::move(unended->problem);
                outcome.unknown = unended->unknown;
            }
            outcome.pending = outcome.pending || std::any_of(ending, toEnd.end(), [](const Ending& waiting) {
                                  return waiting.kept;
                              });
            break;
        }
        if (!ending->kept)
            continue;
        try {
            tokens.revocationEnded(ending->token);
        } catch (const std::exception& error) {
            // Ended at the service all the same: a later sign-out is refused with it and forgets it.
            Log("auth").error("An ended token is still kept for revocation: {}", error.what());
        }
    }
    return outcome;
}

AuthController::LocalEnd AuthController::endLocallyMakingRoom() {
    LocalEnd end = endLocally(nullptr);
    if (!end.noRoom)
        return end;
    // Every place for a token to end later is taken: those the service can end now make room.
    endPendingRevocations();
    end = endLocally(nullptr);
    if (!end.noRoom)
        return end;
    // Still none: this token is ended at the service first, and only then leaves this computer,
    // so that no token that works is ever forgotten.
    const std::optional<SecretText> token = end.token;
    if (std::optional<Unended> unended = endAtService(*apiClient_, *token))
        throw SessionKept("This computer is still signed in: its token could not be kept to end it later (" +
                          std::to_string(tokenController_->pendingRevocations().size()) +
                          " earlier sign-outs wait for the service to end theirs, and places this version "
                          "cannot read are never taken), and the service did not end it now (" +
                          unended->problem + "). Sign out again once the service can be reached.");
    LocalEnd ended = endLocally(&token);
    // Ended already: nothing is left for the revocation to do with it.
    ended.token.reset();
    return ended;
}

AuthController::SignOutOutcome AuthController::signOut() {
    const LocalEnd end = endLocallyMakingRoom();
    // Told once the sign-out is done here: a sign-in while the service is told comes after it.
    if (end.user)
        if (auto delegate = delegate_.lock())
            delegate->didLogout(*this, *end.user);
    return revoke(*apiClient_, *tokenController_, end);
}

AuthController::SignOutOutcome AuthController::endPendingRevocations() {
    return revoke(*apiClient_, *tokenController_, LocalEnd{});
}

AuthController::Revocation AuthController::endSessionLocally() {
    return finishLocally(endLocallyMakingRoom());
}

AuthController::Revocation AuthController::endRefusedSession(const std::optional<SecretText>& refusedToken) {
    return finishLocally(endLocally(&refusedToken));
}

AuthController::Revocation AuthController::finishLocally(const LocalEnd& end) {
    if (end.user)
        if (auto delegate = delegate_.lock())
            delegate->didLogout(*this, *end.user);
    // A session that stays (another one's, or one that cannot be read) is not this call's to end.
    if (!end.ended)
        return {};
    return [client = apiClient_, tokens = tokenController_, end] {
        return revoke(*client, *tokens, end).notice();
    };
}

std::optional<std::string> AuthController::SignOutOutcome::notice() const {
    if (revoked && unreadableKept == 0)
        return std::nullopt;
    if (revoked)
        return "This computer is signed out and the service ended its token, but " +
               std::to_string(unreadableKept) +
               " kept sign-out item(s) in the keychain were written by a newer version of Tarvo or are "
               "damaged: a token in them may still work until it expires. Run `tarvo logout` with the "
               "version that wrote them to end them.";
    const std::string why = problem.value_or("no reason was given");
    if (!pending)
        return "Warning: the service could not be told to end the session (" + why +
               "). The token is no longer stored on this computer; the service accepts it until it expires.";
    std::string reason = wording::sentence(why);
    reason.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(reason.front())));
    return std::string(unknown ? "This computer is signed out, but the service gave no answer to ending its "
                                 "token, so it may still accept it. "
                               : "This computer is signed out, but the service did not end its token, so it "
                                 "still accepts it. ") +
           reason + " Run `tarvo logout` again when online to end it.";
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
