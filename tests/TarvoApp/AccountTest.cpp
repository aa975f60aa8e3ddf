/*
 * Drives the account menu and the change-password box through a real AuthController and APIClient
 * against a fake service, with mock stores for the token and the cached user. Sign-outs and
 * password changes end later, so a test sets the model's end callback, starts the action and then
 * processes Qt events until the callback has raised a counter. The outcome is read from the
 * service, the stores and AppState's error. Failures and delays are put in at the token store, at
 * the service or at a proxy between the two.
 */
#include "TarvoApp/Account/AccountMenu.hpp"
#include "TarvoApp/Account/ChangePasswordAlert.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "support/FakeService.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

#include <QTest>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace tarvo;
using namespace tarvo::test;
using Action = AccountMenuModel::Action;
using Item = AccountMenuModel::Item;
using testing::HasSubstr;

namespace {

/// A token store whose removal can be made to fail, as a locked keyring would, or to wait.
class StubbornTokenStore : public MockTokenController {
public:
    // Runs the hook first, then the failure, then the real removal, so a failing delete leaves the
    // saved token in place and a blocking hook holds the removal back.
    void deleteToken() override {
        if (beforeDelete)
            beforeDelete();
        if (failDelete)
            throw std::runtime_error("The keyring is locked.");
        MockTokenController::deleteToken();
    }
    bool failDelete = false;
    // Runs on the thread that calls deleteToken, so whatever it shares with the test needs a lock.
    std::function<void()> beforeDelete;
};

struct Account {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "secret", "Dev");
    std::shared_ptr<StubbornTokenStore> token = std::make_shared<StubbornTokenStore>();
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();
    // The controller and its client share one token store, so the token a login saves is there for
    // the client's later requests.
    std::shared_ptr<AuthController> auth = std::make_shared<AuthController>(
        token, std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token), storage);
    AppState appState;
    // Raised by the end callbacks the tests install, and never reset.
    int ended = 0;

    Account() { application(); }
    void signIn() { auth->login("dev@example.com", SecretText("secret")); }
    // The count is a running total: a test that waits for its second action passes 2, because 1
    // would be met at once by the first.
    void waitForEnd(int count = 1) {
        ASSERT_TRUE(processEventsUntil([&] { return ended >= count; }));
    }
    // An exception_ptr gives up its text only when rethrown. With no error the result is an empty
    // string.
    std::string errorText() const {
        try {
            if (appState.error())
                std::rethrow_exception(appState.error());
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

TEST(AccountMenu, ItemsFollowTheSignInState) {
    Account a;
    int opened = 0;
    AccountMenuModel menu(a.auth, a.appState, [&] { ++opened; });
    EXPECT_EQ(menu.label(), "Not signed in");
    EXPECT_THAT(menu.items(), testing::ElementsAre(Item{"Sign In", Action::signIn}));
    // The menu only asks for the sign-in window through the callback; the session itself starts
    // with signIn() below.
    menu.trigger(Action::signIn);
    EXPECT_EQ(opened, 1);

    a.signIn();
    EXPECT_EQ(menu.label(), "Signed in as Dev");
    EXPECT_THAT(menu.items(), testing::ElementsAre(Item{"Change Password...", Action::changePassword},
                                                   Item{"Sign Out", Action::signOut}));
    menu.trigger(Action::changePassword);
    EXPECT_TRUE(a.appState.isChangePasswordAlertPresented());

    // Set before the trigger, so that the end cannot come before anyone counts it.
    menu.onSignOutEnded = [&] { ++a.ended; };
    menu.trigger(Action::signOut);
    a.waitForEnd();
    EXPECT_EQ(menu.label(), "Not signed in");
    EXPECT_EQ(a.appState.error(), nullptr);
}

TEST(AccountMenu, AnEmptyNameStillSaysSignedIn) {
    Account a;
    a.service.addUser("quiet@example.com", "pw", "");
    a.auth->login("quiet@example.com", SecretText("pw"));
    // Built after the login, so the label has to come from a session that already exists.
    AccountMenuModel menu(a.auth, a.appState, {});
    EXPECT_EQ(menu.label(), "Signed in as ");
}

TEST(AccountMenu, ASignOutThatCannotRemoveTheStoredSignInReachesTheApplicationsError) {
    Account a;
    a.signIn();
    // Set after the sign-in, so only the removal during the sign-out meets it. The sign-out must
    // still report its end, with the store's own text as the error.
    a.token->failDelete = true;
    AccountMenuModel menu(a.auth, a.appState, {});
    menu.onSignOutEnded = [&] { ++a.ended; };
    menu.trigger(Action::signOut);
    a.waitForEnd();
    EXPECT_EQ(a.errorText(), "The keyring is locked.");
}

// Two gates stop the sign-out midway: one inside the token's removal, one inside the service's
// handling of the logout. At the first the test counts what quit would wait for; at the second the
// handler notes what is still stored on this side. Opening them one after the other proves the
// order.
TEST(AccountMenu, ASignOutEndsTheLocalSessionFirstAndQuitWaitsForThatAlone) {
    Account a;
    a.signIn();
    // Copied now, because the sign-out empties the store and the token is needed later for
    // comparison.
    const SecretText signedIn = *a.token->savedToken;
    AccountMenuModel menu(a.auth, a.appState, {});
    menu.onSignOutEnded = [&] { ++a.ended; };

    // The keychain is slow: while it removes the token, quit would wait for it.
    std::mutex mutex;
    std::condition_variable changed;
    // All guarded by the mutex. removing and serviceAsked tell the test that a gate has been
    // reached; goOn and answer open the gates.
    bool removing = false, goOn = false, serviceAsked = false, answer = false;
    // Starts at -1, a value no real count has, so a missed reading cannot pass for one.
    int holdsWhileRemoving = -1;
    a.token->beforeDelete = [&] {
        std::unique_lock lock(mutex);
        removing = true;
        changed.notify_all();
        // Waiting gives the mutex up, which lets the test see the first flag and set the second.
        changed.wait(lock, [&] { return goOn; });
    };
    // The service is slow too: by the time it hears of the sign-out, nothing is left here.
    std::optional<bool> tokenStoredWhenAsked, userCachedWhenAsked;
    std::optional<std::string> revoked;
    a.service.onRequest([&](const RecordedRequest& request) {
        // Other requests must pass at once; only the logout is held.
        if (request.path != "/v1/users/logout")
            return;
        std::unique_lock lock(mutex);
        tokenStoredWhenAsked = a.token->savedToken.has_value();
        userCachedWhenAsked = a.storage->storage.contains("user");
        revoked = request.header("authorization");
        serviceAsked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return answer; });
    });

    // Whatever happens, nothing stays held once the test ends.
    struct AtExit {
        std::function<void()> run;
        ~AtExit() { run(); }
    } releaseAll{[&] {
        {
            std::lock_guard lock(mutex);
            goOn = answer = true;
        }
        changed.notify_all();
        // The handler refers to locals of this test, so it has to go before they do.
        a.service.onRequest(nullptr);
    }};
    // Processes events while it waits, so the sign-out's work on this thread is not held up. The
    // flag is taken by reference and read under the lock on each pass; a copy would never change.
    auto reached = [&](const bool& flag) {
        return processEventsUntil([&] {
            std::lock_guard lock(mutex);
            return flag;
        });
    };
    menu.trigger(Action::signOut);
    ASSERT_TRUE(reached(removing));
    // Read while the removal is stopped at its gate, so the count belongs to exactly that step.
    holdsWhileRemoving = FinishBeforeQuit::pending();
    {
        std::lock_guard lock(mutex);
        goOn = true;
    }
    changed.notify_all();
    ASSERT_TRUE(reached(serviceAsked));
    {
        std::lock_guard lock(mutex);
        answer = true;
    }
    changed.notify_all();
    a.waitForEnd();

    EXPECT_EQ(holdsWhileRemoving, 1);
    EXPECT_EQ(tokenStoredWhenAsked, false);
    EXPECT_EQ(userCachedWhenAsked, false);
    // The store is already empty when this request goes out, so the token must have been taken
    // along before the removal.
    EXPECT_EQ(revoked, "Bearer " + signedIn.reveal()); // the token that was removed, not none
    EXPECT_EQ(FinishBeforeQuit::pending(), 0);
    EXPECT_EQ(a.appState.error(), nullptr) << a.errorText();
}

// Follows three tokens. The first survives a failed sign-out and is ended with the second by the
// next one; the third is left over in the same way and is ended by a sign-in.
TEST(AccountMenu, ATokenTheServiceCouldNotEndIsEndedByTheNextSignOutOrSignIn) {
    Account a;
    AccountMenuModel menu(a.auth, a.appState, {});
    menu.onSignOutEnded = [&] { ++a.ended; };
    a.signIn();
    const SecretText first = *a.token->savedToken;

    // The service fails: this computer is signed out, the token is kept to be ended later, and
    // the user is told so.
    a.service.failWith("POST", "/v1/users/logout", 503);
    menu.trigger(Action::signOut);
    a.waitForEnd(1);
    EXPECT_FALSE(a.token->savedToken);
    EXPECT_THAT(a.token->pending.tokens, testing::ElementsAre(first));
    EXPECT_TRUE(a.service.accepts(first.reveal()));
    EXPECT_THAT(a.errorText(), HasSubstr("the service did not end its token"));
    a.appState.setError(nullptr);

    // A sign-in that still cannot end it keeps it; the next Sign Out that reaches the service
    // ends both tokens and forgets them.
    a.signIn();
    const SecretText second = *a.token->savedToken;
    EXPECT_THAT(a.token->pending.tokens, testing::ElementsAre(first));
    // Cleared only after the second sign-in, so the sign-out below finds two tokens to end: the
    // kept one and the current one.
    a.service.clearFaults();
    menu.trigger(Action::signOut);
    a.waitForEnd(2);
    EXPECT_TRUE(a.token->pending.tokens.empty());
    EXPECT_FALSE(a.service.accepts(first.reveal()));
    EXPECT_FALSE(a.service.accepts(second.reveal()));

    // A sign-in once the service is back ends what a sign-out left, never its own token.
    a.signIn();
    const SecretText third = *a.token->savedToken;
    a.service.failWith("POST", "/v1/users/logout", 503);
    menu.trigger(Action::signOut);
    a.waitForEnd(3);
    EXPECT_THAT(a.errorText(), HasSubstr("the service did not end its token"));
    a.appState.setError(nullptr);
    a.service.clearFaults();
    a.signIn();
    EXPECT_TRUE(a.token->pending.tokens.empty());
    EXPECT_FALSE(a.service.accepts(third.reveal()));
    // The token just issued must outlive the clean-up made by the same sign-in.
    EXPECT_TRUE(a.service.accepts(a.token->savedToken->reveal()));
    EXPECT_EQ(a.appState.error(), nullptr) << a.errorText();
}

// A Sign Out that could only keep its token (to end it later) says so, in the command line's
// words: the token may still work until then.
TEST(AccountMenu, ASignOutWhoseTokenMayStillWorkSaysSoAsTheCommandLineDoes) {
    using Fault = ForwardingProxy::Fault;
    struct Case {
        const char* name;
        Fault fault;
        /// What the notice says; nothing when the token ended and no notice is due.
        std::optional<std::string> told;
    };
    // The test fixes only how the notice begins and ends, and leaves free what may stand between.
    const std::string again = " Run `tarvo logout` again when online to end it.";
    // In the first two rows the logout never reaches the service, so the token stays valid and a
    // notice is due. The third leaves afterForwarding at its default and loses only the answer:
    // the token has ended, so the user must not be warned.
    const std::vector<Case> cases = {
        {"the service fails to end it",
         Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503},
         "This computer is signed out, but the service did not end its token, so it still accepts it. "},
        {"the request is cut on its way", Fault{.kind = Fault::Kind::cut, .afterForwarding = false},
         "This computer is signed out, but the service gave no answer to ending its token, so it may still "
         "accept it. "},
        {"the answer is lost once the service ended it", Fault{.kind = Fault::Kind::cut}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Account a;
        ForwardingProxy proxy(a.service.baseUrl());
        // A second controller whose requests go through the proxy. It shares the account's stores,
        // so the checks below can still look there.
        auto auth = std::make_shared<AuthController>(
            a.token, std::make_shared<APIClient>(*Url::parse(proxy.baseUrl()), a.token), a.storage);
        auth->login("dev@example.com", SecretText("secret"));
        const SecretText signedIn = *a.token->savedToken;
        AccountMenuModel menu(auth, a.appState, {});
        menu.onSignOutEnded = [&] { ++a.ended; };
        proxy.fail("POST", "/v1/users/logout", c.fault);

        menu.trigger(Action::signOut);
        a.waitForEnd();

        EXPECT_EQ(menu.label(), "Not signed in");
        // Ties the notice to the facts: it is due exactly when the service still accepts the
        // token.
        EXPECT_EQ(a.service.accepts(signedIn.reveal()), c.told.has_value());
        if (c.told) {
            EXPECT_THAT(a.errorText(), testing::StartsWith(*c.told));
            EXPECT_THAT(a.errorText(), testing::EndsWith(again));
            EXPECT_THAT(a.token->pending.tokens, testing::ElementsAre(signedIn)) << "kept to be ended later";
        } else {
            EXPECT_EQ(a.appState.error(), nullptr) << a.errorText();
        }
    }
}

TEST(ChangePassword, SendsTheTextsAsTheyAreAndEmptiesThemAfterEveryOutcome) {
    Account a;
    a.signIn();
    ChangePasswordModel model(a.auth, a.appState);
    model.onChangeEnded = [&] { ++a.ended; };

    // Cancelling must empty a field too, although nothing was sent.
    model.setCurrentPassword("typed");
    model.cancel();
    EXPECT_TRUE(model.currentPassword().isEmpty());

    // Both empty: sent anyway; the service's refusal lands in the application's error.
    model.change();
    a.waitForEnd();
    EXPECT_NE(a.appState.error(), nullptr);
    EXPECT_EQ(a.service.passwordOf("dev@example.com"), "secret");

    // Clears the refusal, so that the null checked below can only come from the second change.
    a.appState.setError(nullptr);
    model.setCurrentPassword("secret");
    model.setNewPassword("better");
    model.change();
    a.waitForEnd(2);
    EXPECT_EQ(a.appState.error(), nullptr) << a.errorText();
    EXPECT_EQ(a.service.passwordOf("dev@example.com"), "better");
    EXPECT_TRUE(model.currentPassword().isEmpty());
    EXPECT_TRUE(model.newPassword().isEmpty());
}

// Tab goes round every control of the box, Cancel included, forward as backward.
TEST(ChangePassword, TabReachesEveryControlOfTheBoxBothWays) {
    Account a;
    ChangePasswordModel model(a.auth, a.appState);
    ChangePasswordDialog dialog(model, nullptr);
    dialog.show();
    // Without an active window no widget has the focus, and the key presses below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.findChild<QWidget*>("currentPasswordField")->setFocus();
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "forward" : "backward");
        std::set<std::string> reached;
        // Four presses for four controls: starting from the current password, a closed ring visits
        // the other three and comes back. The backward round therefore starts from the same field.
        for (int press = 0; press < 4; ++press) {
            QTest::keyClick(QApplication::focusWidget(), key);
            reached.insert(QApplication::focusWidget()->objectName().toStdString());
        }
        // Four different names from four presses mean that no control was skipped or visited
        // twice. The order within the ring is left open.
        EXPECT_THAT(reached, testing::UnorderedElementsAre("currentPasswordField", "newPasswordField",
                                                           "cancelButton", "changeButton"));
    }
}

} // namespace
