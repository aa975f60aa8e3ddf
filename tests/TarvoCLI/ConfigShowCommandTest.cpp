#include "ServiceBackedRunner.hpp"

#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

// The whole output is compared, so the blank lines and the order of the sections are fixed too.
// Nothing being configured is a valid answer and ends with status 0.
TEST(ConfigShowCommand, AnUnknownAppShowsEverySectionAsNotConfigured) {
    ServiceBackedRunner runner(/*signedIn=*/false);
    auto result = runner.run({"config", "show", "-b", "com.nobody"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Configuration for com.nobody\n"
                          "\n"
                          "Release Settings\n"
                          "  Not configured\n"
                          "\n"
                          "S3 Settings\n"
                          "  Not configured\n"
                          "\n"
                          "App Settings (Tarvo-hosted)\n"
                          "  Not an Tarvo-hosted app or not logged in\n"
                          "\n");
}

TEST(ConfigShowCommand, AFailingServiceIsToldAsSuchNotAsAMissingApp) {
    // A 404 is an ordinary answer: the app is not hosted, and the status stays 0. A 500 says
    // nothing about the app, so the section reports the failure and the command ends with 1.
    const std::pair<int, const char*> cases[] = {
        {500, "  Could not be read from the Tarvo service: A server error with the code 500 occurred.\n"},
        {404, "  Not an Tarvo-hosted app or not logged in\n"},
    };
    for (const auto& [status, told] : cases) {
        SCOPED_TRACE(status);
        ServiceBackedRunner runner;
        // The failure is set for the exact method and path the section asks for; any other request
        // would get the service's normal answer.
        runner.service.failWith("GET", "/v1/apps/com.ada.App/details", status, "");
        auto result = runner.run({"config", "show", "app", "-b", "com.ada.App"});
        EXPECT_EQ(result.status, status == 404 ? 0 : 1);
        EXPECT_THAT(result.out, HasSubstr(std::string("App Settings (Tarvo-hosted)\n") + told));
    }
}

// The three sources are filled first and then shown in one call. `showWatermark` is left unset, so
// its line must read "(default)" and not "false".
TEST(ConfigShowCommand, ShowsStoredValuesAndHidesSecrets) {
    ServiceBackedRunner runner;
    auto settings = CommandEnvironment::defaultSettings();
    settings->setReleaseSettings(
        ReleaseSettings{
            .codesignIdentity = {.hash = "AB", .name = "Developer ID Application: Ada (T1)", .teamID = "T1"},
            .keychainProfile = "notary",
            .dmgEnabled = true,
            .dmgBackgroundURL = Url::fromFilePath("/pictures/back ground.png")},
        "com.ada.App");
    LocalApp local = LocalApp::mock();
    local.bundleIdentifier = "com.ada.App";
    // Two missing values that are worded differently: without an endpoint a default applies, shown
    // as "(default)", while without a prefix there is simply "(none)".
    local.storage.s3.endpoint.reset();
    local.storage.s3.pathPrefix.reset();
    settings->set(std::vector<LocalApp>{local}, LocalAppRepository::storageKey);
    auto app = runner.service.addApp(runner.user.id, "Ada", "com.ada.App");
    // Stored through the command itself, so the service holds a real value when the report is
    // made. Without this step the "(set)" line below could not appear, and the check for the
    // hidden text would prove nothing.
    ASSERT_EQ(runner.run({"config", "set", "app", "stripe-secret-key", "sk_live_hidden", "-b", "com.ada.App"})
                  .status,
              0);

    auto result = runner.run({"config", "show", "-b", "com.ada.App"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("codesign-identity  Developer ID Application: Ada (T1)"));
    EXPECT_THAT(result.out, HasSubstr("show-watermark     (default)"));
    // The stored file address is shown as a plain path; the blank must not come out in its
    // percent-encoded form.
    EXPECT_THAT(result.out, HasSubstr("dmg-background     /pictures/back ground.png"));
    EXPECT_THAT(result.out, HasSubstr("bucket        " + local.storage.s3.bucket));
    EXPECT_THAT(result.out, HasSubstr("endpoint      (default)"));
    EXPECT_THAT(result.out, HasSubstr("path-prefix   (none)"));
    EXPECT_THAT(result.out, HasSubstr("appcast-url              " + app["appcastURL"].get<std::string>()));
    EXPECT_THAT(result.out, HasSubstr("stripe-secret-key        (set)"));
    EXPECT_THAT(result.out, HasSubstr("stripe-webhook-secret    (none)"));
    EXPECT_THAT(result.out, HasSubstr("stripe-webhook-url       " + runner.service.baseUrl() +
                                      "/v1/webhooks/stripe/com.ada.App"));
    EXPECT_THAT(result.out, Not(HasSubstr("sk_live_hidden")));
}

// Naming a section limits both the output and the work: a local section must be shown without a
// request, even with a signed-in user.
TEST(ConfigShowCommand, OneSectionAloneAsksNothingOfTheService) {
    ServiceBackedRunner runner;
    // The runner may already have made requests while it was set up, so the count is compared with
    // this starting point and not with zero.
    auto before = runner.service.requests().size();
    auto result = runner.run({"config", "show", "s3", "-b", "com.ada.App"});
    EXPECT_EQ(result.out, "Configuration for com.ada.App\n\nS3 Settings\n  Not configured\n\n");
    EXPECT_EQ(runner.service.requests().size(), before);

    auto settings = CommandEnvironment::defaultSettings();
    // Both switches are stored as false, which must be told apart from a value that was not set.
    settings->setReleaseSettings(ReleaseSettings{.dmgEnabled = false, .showWatermark = false}, "com.ada.App");
    result = runner.run({"config", "show", "release", "-b", "com.ada.App"});
    EXPECT_THAT(result.out, HasSubstr("dmg-enabled        false"));
    EXPECT_THAT(result.out, HasSubstr("show-watermark     false"));
    EXPECT_THAT(result.out, Not(HasSubstr("S3 Settings")));

    // Section names are matched with their case, and the bundle identifier is required; both
    // mistakes end with the usage status 64.
    EXPECT_EQ(runner.run({"config", "show", "Release", "-b", "com.ada.App"}).status, 64);
    EXPECT_EQ(runner.run({"config", "show", "release"}).status, 64);
}
