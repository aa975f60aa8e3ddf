/*
 * Exercises AuthViewModel without any widgets, against a real AuthController that talks to a fake
 * HTTP service. Form holds the whole chain, and its tests fill the fields, start a request and
 * then pump the event loop until the model reports that the request ended. Results are read from
 * three places: the model's own flags and error, the controller's authentication state, and the
 * requests the service recorded. Since requests finish only through the event loop, the state
 * between sending and ending can be checked too.
 */
#include "TarvoApp/Account/AuthViewModel.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include "support/FakeService.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using Mode = AuthViewModel::Mode;

namespace {

// Member order matters: the controller's initializer reads the service's address and the model
// takes the controller, so each must already exist. Destruction runs the other way, the model
// going before what it uses.
struct Form {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "secret", "Dev");
    std::shared_ptr<AuthController> controller = [this] {
        auto token = std::make_shared<MockTokenController>();
        auto client = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        return std::make_shared<AuthController>(token, client, std::make_shared<MockStorageController>());
    }();
    // The comma operator runs application() first and drops its result, so the Qt application
    // exists before the model is constructed; only the controller is passed on.
    AuthViewModel model{(application(), controller)};
    int ended = 0;

    Form() {
        model.onRequestEnded = [this] { ++ended; };
    }
    void fill(const QString& email, const QString& password, const QString& name = {}) {
        model.setEmail(email);
        model.setPassword(password);
        model.setName(name);
    }
    /// Runs the event loop until `count` requests in all have ended.
    void waitForEnd(int count = 1) {
        // `ended` is never reset, so `count` is the total since the Form was built: a test's
        // second request needs waitForEnd(2), as waitForEnd(1) would return at once.
        ASSERT_TRUE(processEventsUntil([&] { return ended >= count; }));
    }
    int requestsTo(const std::string& path) const {
        int count = 0;
        for (const RecordedRequest& request : service.requests())
            count += request.path == path;
        return count;
    }
};

TEST(AuthViewModel, TheFormIsCompleteWithAnAtSignAPasswordAndWhenRegisteringAName) {
    struct Case {
        Mode mode;
        const char* email;
        const char* password;
        const char* name;
        bool complete;
    };
    // An "@" anywhere is enough for the e-mail: "a@" and even "@" pass, while "ab.example.com"
    // does not. The password must not be empty, and the name counts only when registering.
    const Case cases[] = {
        {Mode::login, "", "", "", false},
        {Mode::login, "a@b", "x", "", true},
        {Mode::login, "a@", "x", "", true},
        {Mode::login, "@", "x", "", true},
        {Mode::login, " a @ ", "x", "", true},
        {Mode::login, "ab.example.com", "x", "", false},
        {Mode::login, "a@b", "", "", false},
        {Mode::registration, "a@b", "x", "", false},
        {Mode::registration, "a@b", "x", "N", true},
        {Mode::registration, "a@b", "", "N", false},
    };
    Form f;
    for (const Case& c : cases) {
        // switchMode() toggles, so it is called only when the mode differs. With the cases grouped
        // by mode, it runs once at the first registration case.
        if (f.model.mode() != c.mode)
            f.model.switchMode();
        f.fill(c.email, c.password, c.name);
        EXPECT_EQ(f.model.isComplete(), c.complete) << c.email << " / " << c.password << " / " << c.name;
        // No request is running here, so submitting depends on completeness alone; the next test
        // shows it blocked while loading.
        EXPECT_EQ(f.model.isSubmitEnabled(), c.complete);
    }
}

TEST(AuthViewModel, SignsInAndKeepsTheFields) {
    Form f;
    f.fill("dev@example.com", "secret");
    f.model.submit();
    // The answer cannot have been handled yet, as no events have run since submit(), so the
    // loading state is certain to be seen here.
    EXPECT_TRUE(f.model.isLoading());
    EXPECT_FALSE(f.model.isSubmitEnabled());
    EXPECT_FALSE(f.model.isForgotPasswordEnabled());
    f.waitForEnd();
    EXPECT_FALSE(f.model.isLoading());
    EXPECT_FALSE(f.model.errorAlert().isPresented());
    ASSERT_TRUE(f.controller->state().isAuthenticated());
    EXPECT_EQ(f.controller->state().user()->name, "Dev");
    EXPECT_EQ(f.model.email(), "dev@example.com");
    EXPECT_EQ(f.model.password(), "secret");
}

TEST(AuthViewModel, RegistersWithTheNameInRegisterMode) {
    Form f;
    f.model.switchMode();
    f.fill("new@example.com", "pw", "Newcomer");
    f.model.submit();
    f.waitForEnd();
    EXPECT_EQ(f.requestsTo("/v1/users/register"), 1);
    ASSERT_TRUE(f.controller->state().isAuthenticated());
    EXPECT_EQ(f.controller->state().user()->name, "Newcomer");
}

TEST(AuthViewModel, ReturnSendsAnIncompleteFormOnceAndShowsTheServicesRefusal) {
    Form f;
    f.fill("dev@example.com", "");
    // The delay keeps the first request open while Return is pressed again; the second press must
    // be dropped because of the running request, not because the form is incomplete. Return does
    // not look at completeness: the empty password is sent and the service refuses it.
    f.service.delay("POST", "/v1/users/login", std::chrono::milliseconds(200));
    f.model.returnPressed();
    f.model.returnPressed(); // still running: not sent again
    f.waitForEnd();
    EXPECT_EQ(f.requestsTo("/v1/users/login"), 1);
    ASSERT_TRUE(f.model.errorAlert().isPresented());
    EXPECT_THAT(f.model.errorAlert().message()->toStdString(), testing::HasSubstr("Invalid e-mail address"));
    EXPECT_FALSE(f.model.isLoading());
    EXPECT_FALSE(f.controller->state().isAuthenticated());
    EXPECT_EQ(f.model.email(), "dev@example.com"); // the form stays usable with what was typed

    // A new submission empties the old error first; closing the alert empties it too.
    f.model.setPassword("secret");
    f.model.submit();
    // Checked before any events run, so it is the submission itself that empties the error, not
    // the successful answer.
    EXPECT_FALSE(f.model.errorAlert().isPresented());
    f.waitForEnd(2);
    EXPECT_TRUE(f.controller->state().isAuthenticated());
}

TEST(AuthViewModel, PasswordResetNeedsAnAtSignAndNamesTheTypedAddress) {
    Form f;
    // Neither address has an "@", so each call must end without loading, without a message and, by
    // the count below, without reaching the service.
    for (const char* email : {"", "nobody.example.com"}) {
        f.model.setEmail(email);
        f.model.requestPasswordReset();
        EXPECT_FALSE(f.model.isLoading());
    }
    EXPECT_EQ(f.requestsTo("/v1/users/password/reset/request"), 0);
    EXPECT_FALSE(f.model.showResetConfirmation());
    EXPECT_FALSE(f.model.errorAlert().isPresented());

    f.model.setEmail("stranger@example.com"); // no such account: the same answer
    f.model.requestPasswordReset();
    f.waitForEnd();
    EXPECT_TRUE(f.model.showResetConfirmation());
    EXPECT_EQ(f.model.resetMessage(),
              "If an account exists for stranger@example.com, a password reset link has been sent.");
    f.model.dismissResetConfirmation();
    EXPECT_FALSE(f.model.showResetConfirmation());

    // The confirmation was dismissed above, so this checks that a failed request does not bring it
    // back and that the status reaches the user in the alert.
    f.service.failWith("POST", "/v1/users/password/reset/request", 500);
    f.model.requestPasswordReset();
    f.waitForEnd(2);
    EXPECT_FALSE(f.model.showResetConfirmation());
    ASSERT_TRUE(f.model.errorAlert().isPresented());
    EXPECT_THAT(f.model.errorAlert().message()->toStdString(), testing::HasSubstr("500"));
}

TEST(AuthViewModel, SwitchingModesKeepsTheFieldsAndEmptiesTheError) {
    Form f;
    f.model.switchMode();
    EXPECT_EQ(f.model.title(), "Register");
    EXPECT_EQ(f.model.switchTitle(), "Already have an account? Login");
    f.fill("a@b", "pw", "Kept");
    f.model.errorAlert().present(QString("boom"));
    f.model.switchMode();
    EXPECT_EQ(f.model.mode(), Mode::login);
    EXPECT_EQ(f.model.title(), "Login");
    EXPECT_EQ(f.model.switchTitle(), "Don't have an account? Register");
    EXPECT_FALSE(f.model.errorAlert().isPresented());
    // Third switch, so registration again: the name typed there has survived a stay in login mode,
    // which does not need it.
    f.model.switchMode();
    EXPECT_EQ(f.model.name(), "Kept");
    EXPECT_EQ(f.model.password(), "pw");
    EXPECT_TRUE(f.service.requests().empty());
}

} // namespace
