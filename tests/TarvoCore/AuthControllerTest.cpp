/*
 * Runs AuthController against a test service and checks what each step leaves in the token store,
 * the cached "user" entry, the delegate and the change notifications. Tests built on Fixture share
 * one set of stores between controllers, so a second controller over them behaves like a later run
 * of the program. Faults and delays set on the service, or failures set on the key chain, steer a
 * sign-out into its unfinished paths; accepted() then asks the service itself whether a token
 * still works. The last test covers MockAuthController, which is given no client.
 */
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/Services/Auth/KeyChainTokenController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include "../TarvoCLI/MemoryKeyChain.hpp"
#include "ControllerTestSupport.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace tarvo {
namespace {

// Returns the kind of the APIError that the operation throws, so a test can compare it in one
// expression. Exceptions of another type pass through and fail the test in the framework.
APIError::Kind kindOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const APIError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no APIError";
    // Reached only after the failure above is recorded, so the test fails even if the caller
    // happens to expect noResponse.
    return APIError::Kind::noResponse;
}

// Writes the three callbacks into one list, so a single ElementsAre check covers their order,
// their number and the absence of others.
class RecordingDelegate : public AuthControllerDelegate {
public:
    void didLogin(AuthControllerProtocol&, const User& user) override {
        events.push_back("login " + user.name);
    }
    void didLogout(AuthControllerProtocol&, const User& user) override {
        events.push_back("logout " + user.name);
    }
    void didUpdate(AuthControllerProtocol&, const User& user) override {
        events.push_back("update " + user.name);
    }
    std::vector<std::string> events;
};

// The members are initialised in declaration order and the client's initialiser reads both the
// service address and the token controller, so s and token must stay above it.
struct Fixture {
    test::ServiceSession s;
    std::shared_ptr<MockTokenController> token = std::make_shared<MockTokenController>();
    std::shared_ptr<APIClient> client = std::make_shared<APIClient>(*Url::parse(s.service.baseUrl()), token);
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();

    // Each call builds a fresh controller over the same token, client and storage; whatever an
    // earlier controller stored is what the next one starts from.
    AuthController make() { return AuthController(token, client, storage); }
};

TEST(AuthController, StartsFromTheCachedUserWithoutAskingAnybody) {
    Fixture f;
    // With no "user" entry in storage the controller starts signed out.
    EXPECT_FALSE(f.make().state().isAuthenticated());

    const User cached{Uuid::random(), "Cached", "cached@example.com"};
    f.storage->set(cached, "user");
    AuthController controller = f.make();
    EXPECT_EQ(controller.state(), AuthState::authenticated(cached));
    EXPECT_EQ(controller.user(), cached);
    // The stored entry alone made the state authenticated: no token was saved and the service saw
    // no request.
    EXPECT_TRUE(f.s.service.requests().empty());

    // Written as raw text, past set(), to get an entry that has no name or email. Such an entry
    // counts as no user instead of making the constructor throw.
    f.storage->storage["user"] = "{\"id\":1}";
    EXPECT_FALSE(f.make().state().isAuthenticated());
}

TEST(AuthController, LoginKeepsTheTokenAndTheUserAndTellsTheDelegate) {
    Fixture f;
    AuthController controller = f.make();
    auto delegate = std::make_shared<RecordingDelegate>();
    controller.setDelegate(delegate);
    test::Notifications notified(controller);

    // The observers are already attached here, so the counts checked after the successful login
    // also show that a refused login notifies nobody and stores nothing.
    EXPECT_EQ(kindOf([&] { controller.login("dev@example.com", SecretText("wrong")); }),
              APIError::Kind::unauthorized);
    EXPECT_FALSE(controller.state().isAuthenticated());
    EXPECT_FALSE(f.token->savedToken);
    EXPECT_FALSE(f.storage->storage.contains("user"));

    const User user = controller.login("dev@example.com", SecretText("password"));
    EXPECT_EQ(user.name, "Dev");
    EXPECT_EQ(user.email, "dev@example.com");
    EXPECT_EQ(controller.state(), AuthState::authenticated(user));
    ASSERT_TRUE(f.token->savedToken);
    EXPECT_FALSE(f.token->savedToken->empty());
    EXPECT_EQ(f.storage->get<User>("user"), user);
    EXPECT_EQ(notified["state"], 1);
    EXPECT_THAT(delegate->events, testing::ElementsAre("login Dev"));

    // A registration signs the new user in the same way.
    const User registered = controller.registerUser("new@example.com", SecretText("pw"), "New");
    EXPECT_EQ(controller.user(), registered);
    EXPECT_EQ(f.storage->get<User>("user"), registered);
    // Registering while another user is signed in replaces that user in one state change: the
    // count goes from 1 to 2, with no signed-out state announced in between.
    EXPECT_EQ(notified["state"], 2);
}

/// Whether the service still takes `token` as a sign-in.
bool accepted(test::ServiceSession& s, const std::string& token) {
    struct Fixed final : TokenProviding {
        std::string token;
        std::optional<SecretText> getToken() const override { return SecretText(token); }
    };
    // The token is sent through a client of its own, so asking about it leaves the tested
    // controller and its token store untouched.
    auto fixed = std::make_shared<Fixed>();
    fixed->token = token;
    try {
        APIClient(*Url::parse(s.service.baseUrl()), fixed).getUser();
        return true;
    } catch (const APIError& error) {
        // Only a refusal of the token may count as "no longer accepted"; another kind of error,
        // such as a server fault, fails the test instead of passing for an ended token.
        EXPECT_EQ(error.kind(), APIError::Kind::unauthorized);
        return false;
    }
}

TEST(AuthController, LogoutSignsOutFirstAndDoesNotNeedTheService) {
    Fixture f;
    AuthController controller = f.make();
    // Signed out already, nothing stored: nothing happens and nobody is asked.
    controller.logout();
    EXPECT_TRUE(f.s.service.requests().empty());
    // A token left stored without a signed-in user (an earlier sign-out could not remove it) is
    // found, removed and ended at the service.
    f.token->savedToken = SecretText(f.s.account.token);
    // The controller has no user at this point, so the token must come from the token store and
    // not from the signed-in state.
    EXPECT_TRUE(controller.signOut().revoked);
    EXPECT_FALSE(f.token->savedToken);
    EXPECT_FALSE(accepted(f.s, f.s.account.token));

    controller.login("dev@example.com", SecretText("password"));
    auto delegate = std::make_shared<RecordingDelegate>();
    controller.setDelegate(delegate);
    f.s.service.failWith("POST", "/v1/users/logout", 503);
    std::size_t requestsWhenNotified = 0;
    // Records how many requests the service had seen when the state changed. The login above has
    // already made requests, so a notification that never came would leave 0 and fail the
    // comparison with the count taken before the sign-out.
    ScopedConnection watch = controller.changed().connect([&](std::string_view name) {
        if (name == "state")
            requestsWhenNotified = f.s.service.requests().size();
    });
    const std::size_t before = f.s.service.requests().size();

    const AuthController::SignOutOutcome outcome = controller.signOut();
    EXPECT_FALSE(outcome.revoked); // the service could not be told
    EXPECT_TRUE(outcome.problem);
    EXPECT_FALSE(controller.state().isAuthenticated());
    EXPECT_EQ(requestsWhenNotified, before); // observers saw the sign-out before the service call
    // Exactly one request: a 503 answer is not followed by another try within the same sign-out.
    EXPECT_EQ(f.s.service.requests().size(), before + 1);
    EXPECT_FALSE(f.storage->storage.contains("user"));
    EXPECT_FALSE(f.token->savedToken);
    EXPECT_THAT(delegate->events, testing::ElementsAre("logout Dev"));
    EXPECT_FALSE(controller.user());
}

TEST(AuthController, KeptTokensAreEndedLaterButNeverTheOneInUse) {
    Fixture f;
    AuthController controller = f.make();
    controller.login("dev@example.com", SecretText("password"));
    // Copied before the sign-out, which empties savedToken; the checks below need the value to
    // find it in the pending list and to ask the service about it.
    const SecretText signedOut = *f.token->savedToken;
    f.s.service.failWith("POST", "/v1/users/logout", 503);
    const AuthController::SignOutOutcome offline = controller.signOut();
    EXPECT_FALSE(offline.revoked);
    // A token the service could not be told about is kept in the pending list, since it still
    // works there after the local sign-out.
    EXPECT_TRUE(offline.pending);
    EXPECT_THAT(f.token->pending.tokens, testing::ElementsAre(signedOut));
    EXPECT_TRUE(accepted(f.s, signedOut.reveal()));

    // A sign-in while the service still fails keeps it; the token of the new session, also kept
    // after a cut of its own sign-out, is not ended while it is in use.
    controller.login("dev@example.com", SecretText("password"));
    const SecretText inUse = *f.token->savedToken;
    // Puts the current session's token on the list by hand, next to the one left from the failed
    // sign-out, so the sweep has one token to end and one to pass over.
    f.token->pending.add(inUse);
    f.s.service.clearFaults();
    const AuthController::SignOutOutcome swept = controller.endPendingRevocations();
    EXPECT_TRUE(swept.revoked);
    // The token in use is skipped but stays listed, so a later sweep can still end it; skipping it
    // does not keep revoked from being true.
    EXPECT_THAT(f.token->pending.tokens, testing::ElementsAre(inUse));
    EXPECT_FALSE(accepted(f.s, signedOut.reveal()));
    EXPECT_TRUE(accepted(f.s, inUse.reveal()));
    EXPECT_TRUE(controller.state().isAuthenticated());

    // A sign-in over that session replaces its token, which then ends at the service too.
    f.token->pending.tokens.clear();
    // The list was emptied first, so the old token can only be ended because this login replaces
    // it.
    controller.login("dev@example.com", SecretText("password"));
    EXPECT_FALSE(accepted(f.s, inUse.reveal()));
    EXPECT_TRUE(accepted(f.s, f.token->savedToken->reveal()));
    EXPECT_TRUE(f.token->pending.tokens.empty());
}

// Uses the real KeyChainTokenController over a key chain in memory, because the failures have to
// arise below the token controller.
TEST(AuthController, ASignOutThatCannotRemoveTheTokenKeepsTheSessionForTheNextOne) {
    struct Case {
        const char* name;
        /// The keyring cannot be read either (not running), or only refuses changes (locked).
        bool readsFail;
    };
    for (const Case c : {Case{"unreachable", true}, Case{"locked", false}}) {
        SCOPED_TRACE(c.name);
        test::ServiceSession s;
        auto keyChain = std::make_shared<test::MemoryKeyChain>();
        auto tokens = std::make_shared<KeyChainTokenController>(keyChain);
        auto client = std::make_shared<APIClient>(*Url::parse(s.service.baseUrl()), tokens);
        auto storage = std::make_shared<MockStorageController>();
        AuthController controller(tokens, client, storage);
        controller.login("dev@example.com", SecretText("password"));
        ASSERT_TRUE(keyChain->apiToken);
        const std::string token = keyChain->apiToken->reveal();

        if (c.readsFail)
            keyChain->readFailure = KeychainError::interactionNotAllowed();
        // Writes fail in both cases and reads only in the first, so the sign-out must keep the
        // session whether or not it could read the token.
        keyChain->writeFailure = KeychainError::interactionNotAllowed();
        EXPECT_THROW(controller.logout(), KeychainError);
        // Not signed out: the token and the user stay together, the session is still there.
        EXPECT_EQ(keyChain->apiToken, SecretText(token));
        EXPECT_TRUE(storage->storage.contains("user"));
        EXPECT_TRUE(controller.state().isAuthenticated());
        EXPECT_TRUE(accepted(s, token));

        // The keyring is back: the next run's sign-out ends it for good.
        keyChain->readFailure.reset();
        keyChain->writeFailure.reset();
        // Built over the same stores, this controller picks up the user that the failed sign-out
        // left behind.
        AuthController next(tokens, client, storage);
        EXPECT_TRUE(next.signOut().revoked);
        EXPECT_FALSE(keyChain->apiToken);
        EXPECT_FALSE(storage->storage.contains("user"));
        EXPECT_FALSE(accepted(s, token));

        // Nobody signed in and a keyring that cannot be read: nothing is known to end.
        keyChain->readFailure = KeychainError::interactionNotAllowed();
        keyChain->writeFailure = KeychainError::interactionNotAllowed();
        // The same failures made logout() throw above; the difference is that no user is stored or
        // signed in now, so there is no session to keep.
        EXPECT_NO_THROW(next.logout());
    }
}

TEST(AuthController, ASignOutAnsweredAfterANewSignInLeavesTheNewSessionAlone) {
    // The desktop signs out on a worker after a refused request; the service takes its time to
    // answer, and meanwhile the user signs in again through the form.
    Fixture f;
    AuthController controller = f.make();
    controller.login("dev@example.com", SecretText("password"));
    auto delegate = std::make_shared<RecordingDelegate>();
    controller.setDelegate(delegate);
    // The delay holds the answer to the sign-out back long enough for the login below to finish
    // first.
    f.s.service.delay("POST", "/v1/users/logout", std::chrono::seconds(2));
    std::thread signOut([&] { controller.logout(); });
    // Waits until the request has reached the service, which puts the thread past its local
    // sign-out and into the wait for the answer. An earlier logout request in this test would end
    // the loop at once.
    while (f.s.requestsTo("POST", "/v1/users/logout") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(controller.state().isAuthenticated());

    const User again = controller.login("dev@example.com", SecretText("password"));
    ASSERT_TRUE(f.token->savedToken);
    const std::string newToken = f.token->savedToken->reveal();
    // The checks come after the join, so the late answer has been handled by then and had its
    // chance to disturb the new session.
    signOut.join();

    EXPECT_EQ(controller.state(), AuthState::authenticated(again));
    ASSERT_TRUE(f.token->savedToken);
    EXPECT_EQ(f.token->savedToken->reveal(), newToken);
    EXPECT_EQ(f.storage->get<User>("user"), again);
    // The sign-out was done before the service answered, and the new sign-in came after it.
    EXPECT_THAT(delegate->events, testing::ElementsAre("logout Dev", "login Dev"));

    // An account answer that arrives after a sign-out does not sign the user in again.
    f.s.service.delay("GET", "/v1/users", std::chrono::seconds(1));
    std::thread fetch([&] { controller.fetchUser(); });
    // The fetch has to be under way before the sign-out; otherwise the answer would not belong to
    // a session that has ended meanwhile.
    while (f.s.requestsTo("GET", "/v1/users") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    controller.logout();
    fetch.join();
    EXPECT_FALSE(controller.state().isAuthenticated());
    EXPECT_FALSE(f.storage->storage.contains("user"));
}

TEST(AuthController, FetchAndUpdateAdoptTheServicesUserAndNotifyOnlyOnChange) {
    Fixture f;
    f.token->savedToken = SecretText(f.s.account.token);
    AuthController controller = f.make();
    auto delegate = std::make_shared<RecordingDelegate>();
    controller.setDelegate(delegate);
    test::Notifications notified(controller);

    // Only a token was put in place, so the controller starts without a user and adopting the
    // fetched one is the first state change.
    const User fetched = controller.fetchUser();
    EXPECT_EQ(controller.user(), fetched);
    EXPECT_EQ(notified["state"], 1);
    controller.fetchUser(); // unchanged account
    EXPECT_EQ(notified["state"], 1);

    const User renamed = controller.update("Renamed");
    EXPECT_EQ(renamed.name, "Renamed");
    EXPECT_EQ(f.storage->get<User>("user"), renamed);
    EXPECT_EQ(notified["state"], 2);
    EXPECT_THAT(delegate->events, testing::ElementsAre("update Renamed")); // fetches tell nobody
}

TEST(AuthController, PasswordOperationsLeaveTheSignInAlone) {
    Fixture f;
    AuthController controller = f.make();
    controller.login("dev@example.com", SecretText("password"));
    // State, token and the stored text are copied here and compared at the end, after successful
    // and failed password calls alike.
    const AuthState signedIn = controller.state();
    const auto token = f.token->savedToken;
    const auto cached = f.storage->storage.at("user");

    controller.requestPasswordReset("dev@example.com");
    controller.changePassword(SecretText("password"), SecretText("new password"));
    EXPECT_EQ(f.s.service.passwordOf("dev@example.com"), "new password");
    // The current password is "new password" by now, so "wrong" is refused, and that refusal must
    // not sign the user out.
    EXPECT_THROW(controller.changePassword(SecretText("wrong"), SecretText("x")), APIError);
    f.s.service.failWith("POST", "/v1/users/password/reset/request", 500);
    EXPECT_EQ(kindOf([&] { controller.requestPasswordReset("dev@example.com"); }),
              APIError::Kind::serverError);

    EXPECT_EQ(controller.state(), signedIn);
    EXPECT_EQ(f.token->savedToken, token);
    EXPECT_EQ(f.storage->storage.at("user"), cached);
}

TEST(MockAuthController, SignsTheSampleUserInAndOutWithAPlaceholderToken) {
    auto token = std::make_shared<MockTokenController>();
    MockAuthController controller(AuthState::unauthenticated(), token);
    const User user = controller.login("a@b.c", SecretText("x"));
    EXPECT_EQ(controller.user(), user);
    EXPECT_TRUE(token->savedToken);
    // The user and the placeholder token live in memory, so update and logout take effect with no
    // service behind them.
    EXPECT_EQ(controller.update("Other").name, "Other");
    controller.logout();
    EXPECT_FALSE(controller.user());
    EXPECT_FALSE(token->savedToken);
}

} // namespace
} // namespace tarvo
