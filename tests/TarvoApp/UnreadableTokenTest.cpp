/*
 * Tests how the desktop app behaves when the keychain cannot hand out its API token, as opposed to
 * having none. Each case starts from a desktop signed in against a fake service, then makes the
 * in-memory keychain fail or lose the token. Requests are triggered through the API keys
 * controller and the app controller, and the dispatcher is drained before their results are
 * checked. The checks compare the errors the two report, the requests the service recorded and
 * whether the user is still signed in.
 */
#include "ControllerFakes.hpp"

#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/FakeService.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

/// The desktop's own services over a keychain in memory and the fake service, signed in.
struct SignedInDesktop {
    // The order of these members matters, as they are built from top to bottom: the services need
    // the fake service's address and the keychain, and the controller needs the services and the
    // dispatcher. They are destroyed in reverse, so the controller goes first.
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "secret", "Dev");
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    AppServices services = AppServices::over(keyChain, std::make_shared<MockStorageController>(),
                                             *Url::parse(service.baseUrl()));
    ManualDispatcher dispatcher;
    AppController controller{services, dispatcher};

    SignedInDesktop() { services.authController->login("dev@example.com", SecretText("secret")); }
    bool signedIn() const { return services.authController->state().user() != nullptr; }
};

std::string told(const std::exception_ptr& error) { return messageOf(error); }

// Ends just before the service's name, because the checks look for it as a substring and leave
// that name open.
constexpr const char* namesTheItem =
    "The API token in the keychain (the item \"api-token\" of the service \"";

TEST(UnreadableToken, ARequestSaysWhichItemCannotBeReadAndAnAbsentOneSignsOut) {
    struct Case {
        const char* name;
        std::optional<KeychainError> failure; // none: the item is absent
        std::string text;                     // what the API keys page tells
        bool windowTells;                     // the main window too: no passing fault
        bool staysSignedIn;
    };
    const Case cases[] = {
        {"bytes that are no token", KeychainError::unableToDecodeData(), namesTheItem, true, true},
        {"access refused", KeychainError::authenticationFailed(), namesTheItem, true, true},
        {"the keychain did not answer", KeychainError::timedOut(), KeychainError::timedOut().what(), false,
         true},
        {"no item", std::nullopt, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInDesktop d;
        ASSERT_TRUE(d.signedIn());
        if (c.failure)
            d.keyChain->tokenFailure = *c.failure;
        else
            d.keyChain->deleteAPIToken();
        // Counted after the sign-in, so that only requests sent by the fetch and the refresh can
        // raise it.
        const auto sentBefore = d.service.requests().size();

        d.services.apiKeysController->fetch();
        d.controller.refresh();
        d.dispatcher.drain();

        if (c.failure) {
            EXPECT_THAT(told(d.services.apiKeysController->error()), HasSubstr(c.text));
            if (c.windowTells) {
                EXPECT_THAT(told(d.controller.appState().error()), HasSubstr(c.text));
            } else {
                EXPECT_FALSE(d.controller.appState().error());
            }
            EXPECT_EQ(d.service.requests().size(), sentBefore) << "a request went out without its token";
        } else {
            // Nothing stored is signed out, as the service's refusal says.
            EXPECT_TRUE(d.services.apiKeysController->requiresAuthentication());
            EXPECT_FALSE(d.controller.appState().error());
        }
        // Only the row without an item ends the sign-in; a token that exists but cannot be read
        // keeps the user.
        EXPECT_EQ(d.signedIn(), c.staysSignedIn);
        if (c.failure && c.failure->kind() == KeychainError::Kind::unableToDecodeData) {
            EXPECT_THAT(told(d.services.apiKeysController->error()),
                        HasSubstr("Sign out, then sign in again to replace it."));
        }
    }
}

TEST(UnreadableToken, ASignInGoesWithoutItAndReplacesIt) {
    for (const KeychainError& failure :
         {KeychainError::unableToDecodeData(), KeychainError::authenticationFailed()}) {
        SCOPED_TRACE(failure.what());
        SignedInDesktop d;
        d.keyChain->tokenFailure = failure;
        d.controller.refresh();
        d.dispatcher.drain();
        ASSERT_TRUE(d.controller.appState().error());
        // Cleared by hand, so an error seen at the end can only come from after the new sign-in.
        d.controller.appState().setError(nullptr);

        const User user = d.services.authController->login("dev@example.com", SecretText("secret"));
        EXPECT_EQ(user.email, "dev@example.com");
        // The test set this failure and does not reset it, so its absence shows that the sign-in
        // replaced the unreadable item.
        EXPECT_FALSE(d.keyChain->tokenFailure);
        ASSERT_TRUE(d.keyChain->apiToken);
        // The record also holds the sign-in made by the fixture's constructor, so both sign-ins
        // are checked for the header.
        for (const RecordedRequest& request : d.service.requests()) {
            if (request.path == "/v1/users/login") {
                EXPECT_FALSE(request.header("authorization")) << "a sign-in carried a stored token";
            }
        }

        // The new token signs the requests that follow.
        d.services.apiKeysController->fetch();
        d.controller.refresh();
        d.dispatcher.drain();
        EXPECT_FALSE(d.services.apiKeysController->error());
        EXPECT_FALSE(d.services.apiKeysController->requiresAuthentication());
        EXPECT_FALSE(d.controller.appState().error());
        EXPECT_TRUE(d.signedIn());
    }
}

} // namespace
