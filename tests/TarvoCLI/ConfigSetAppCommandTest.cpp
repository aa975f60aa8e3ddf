/*
 * Runs config set app against a test service that records its requests, and checks both what the
 * user reads and what is sent. AppRunner registers one app with the service, set() runs the
 * command for it, and updates() picks the POSTs to that app out of the recorded requests. A
 * refused value or a failed call is expected to give status 1 with its message on standard output.
 */
#include "ServiceBackedRunner.hpp"

#include "TarvoAPI/APIClient.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// The base class is constructed first, so service and user exist when the app is added. The app is
// registered even with signedIn false, which leaves the missing sign-in as the difference in that
// case. The id in the returned record forms the path that updates() looks for.
struct AppRunner : ServiceBackedRunner {
    nlohmann::json app;
    explicit AppRunner(bool signedIn = true) : ServiceBackedRunner(signedIn) {
        app = service.addApp(user.id, "Ada", "com.ada.App");
    }
    Result set(const std::string& field, const std::string& value,
               const std::string& bundleId = "com.ada.App") {
        return run({"config", "set", "app", field, value, "-b", bundleId});
    }
    /// The bodies of the update requests sent so far.
    std::vector<nlohmann::json> updates() const {
        std::vector<nlohmann::json> bodies;
        // Matching method and path leaves out the other requests. The bodies keep the order of the
        // recorded requests, so back() is the latest update.
        for (const auto& request : service.requests())
            if (request.method == "POST" && request.path == "/v1/apps/" + app["id"].get<std::string>())
                bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }
};

} // namespace

TEST(ConfigSetAppCommand, SendsTheFetchedRecordWithOneMemberChanged) {
    AppRunner runner;
    auto domain = runner.set("custom-domain", "updates.example.com");
    EXPECT_EQ(domain.status, 0) << domain.out;
    EXPECT_THAT(domain.out, HasSubstr("Set app.custom-domain to updates.example.com"));
    auto notes = runner.set("release-notes-url", "https://example.com/notes");
    EXPECT_EQ(notes.status, 0);
    EXPECT_EQ(runner.set("stripe-managed-payments", "Yes").status, 0);

    auto updates = runner.updates();
    ASSERT_EQ(updates.size(), 3u);
    // The third call changed only the payments flag, yet its body must still hold the domain and
    // the notes address from the first two. A command that sent just the changed member would fail
    // here. "Yes" arrives as the JSON value true, not as text.
    EXPECT_EQ(updates[2]["customDomain"], "updates.example.com");
    EXPECT_EQ(updates[2]["fullReleaseNotesURL"], "https://example.com/notes");
    EXPECT_EQ(updates[2]["stripeManagedPayments"], true);
}

TEST(ConfigSetAppCommand, ClearingAMemberTheServiceKeepsIsAFailure) {
    for (std::string field : {"custom-domain", "stripe-secret-key", "stripe-webhook-secret"}) {
        SCOPED_TRACE(field);
        // A new service for each field, so that the first clearing really meets a member that was
        // never set.
        AppRunner runner;
        // Nothing set yet: the emptied member is absent in the answer too.
        auto nothingToClear = runner.set(field, "");
        EXPECT_EQ(nothingToClear.status, 0) << nothingToClear.out;
        EXPECT_THAT(nothingToClear.out, HasSubstr("Cleared app." + field + "\n"));
        EXPECT_THAT(nothingToClear.out, Not(HasSubstr(" to")));

        // Without a stored value the next clearing would succeed as the first did, so the test
        // stops here if storing fails.
        ASSERT_EQ(runner.set(field, "kept-value").status, 0);
        // The empty text leaves the member out of the request, and this service keeps a member
        // that is left out.
        auto emptied = runner.set(field, "");
        // Success is judged by the record the service answers with, not by the request having been
        // accepted: the member is still there, so the command must not claim that it was cleared.
        EXPECT_EQ(emptied.status, 1);
        EXPECT_EQ(emptied.out, "Failed to update app: " + field + " could not be cleared.\n");
        EXPECT_THAT(emptied.out, Not(HasSubstr("kept-value")));
        auto key = field == "custom-domain"       ? "customDomain"
                   : field == "stripe-secret-key" ? "stripeSecretKey"
                                                  : "stripeWebhookSecret";
        EXPECT_FALSE(runner.updates().back().contains(key));
        // Read back from the service.
        auto stored = runner.environment.makeContainer()->apiClient()->fetchApp("com.ada.App");
        // Unwraps a secret to plain optional text so that the three fields can be compared alike;
        // an absent secret stays nullopt.
        auto reveal = [](const std::optional<SecretText>& secret) {
            return secret ? std::optional(secret->reveal()) : std::nullopt;
        };
        auto member = field == "custom-domain"       ? stored.customDomain
                      : field == "stripe-secret-key" ? reveal(stored.stripeSecretKey)
                                                     : reveal(stored.stripeWebhookSecret);
        EXPECT_EQ(member, "kept-value");
    }
}

TEST(ConfigSetAppCommand, SecretsAreSentButNeverShown) {
    AppRunner runner;
    const std::string key(32, 'k');
    auto result = runner.set("stripe-secret-key", key);
    EXPECT_EQ(result.status, 0);
    // The mask has one asterisk for each character, 32 for this key, while the request below
    // carries the key itself.
    EXPECT_THAT(result.out, HasSubstr("Set app.stripe-secret-key to " + std::string(32, '*') + "\n"));
    EXPECT_THAT(result.out, Not(HasSubstr(key)));
    EXPECT_EQ(runner.updates().back()["stripeSecretKey"], key);

    // The mask counts characters, not bytes: "whsec_é" is 8 bytes in UTF-8 but 7 characters, hence
    // 7 asterisks.
    EXPECT_THAT(runner.set("stripe-webhook-secret", "whsec_é").out,
                HasSubstr("Set app.stripe-webhook-secret to *******\n"));
}

TEST(ConfigSetAppCommand, BadValuesSendNothing) {
    AppRunner runner;
    // An empty release-notes-url is a bad value, whereas an empty custom-domain means clearing it.
    // "on" is refused although "Yes" is accepted above.
    struct Case {
        std::string field;
        std::string value;
        std::string message;
    } cases[] = {{"release-notes-url", "", "Invalid URL: \n"},
                 {"release-notes-url", "not a url", "Invalid URL: not a url\n"},
                 {"stripe-managed-payments", "on", "Invalid boolean value: on. Use true/false.\n"}};
    for (const auto& [field, value, message] : cases) {
        SCOPED_TRACE(field + " " + value);
        auto result = runner.set(field, value);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, message);
    }
    // One runner serves all the cases, so this covers every refused value at once: checking comes
    // before sending.
    EXPECT_TRUE(runner.updates().empty());
}

TEST(ConfigSetAppCommand, ServiceFailuresAreReported) {
    AppRunner runner;
    // The service has no app with this bundle identifier, so there is no record to change.
    auto unknown = runner.set("custom-domain", "x.example.com", "com.self.hosted");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.out, HasSubstr("Failed to update app: "));

    // Only the update call is set to fail, so this reaches a later step than the unknown app
    // above.
    runner.service.failWith("POST", "/v1/apps/" + runner.app["id"].get<std::string>(), 500,
                            "{\"message\":\"down for maintenance\"}");
    auto refused = runner.set("custom-domain", "x.example.com");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.out, HasSubstr("Failed to update app: "));

    AppRunner signedOut(/*signedIn=*/false);
    auto anonymous = signedOut.set("custom-domain", "x.example.com");
    EXPECT_EQ(anonymous.status, 1);
    EXPECT_THAT(anonymous.out, HasSubstr("Failed to update app: "));
}
