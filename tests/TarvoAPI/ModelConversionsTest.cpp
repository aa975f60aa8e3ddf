/*
 * Fills service response records by hand, converts them with toApp, toServerApp, toLicense,
 * toAPIKey and toCreatedAPIKey, and compares the results with the input. No server or JSON takes
 * part, so a failure here points at the conversion. The tests look for values that a conversion
 * might be tempted to change: list order, surrounding blanks, counts that differ from the list
 * beside them, and unfamiliar scope names. Absent optionals must stay absent.
 */
#include "TarvoAPI/ModelConversions.hpp"
#include "APITestSupport.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The fields vary with the build so that a mix-up shows. Build 1 is critical and published, build
// 2 is neither, and build 3 is published but not critical, which would expose the two flags being
// swapped.
ReleaseResponse release(std::int64_t build) {
    ReleaseResponse r;
    r.id = Uuid::random();
    r.title = "Build " + std::to_string(build);
    r.bundleVersion = build;
    r.bundleVersionString = "1." + std::to_string(build);
    // The blanks at both ends would reveal a conversion that trims the notes.
    r.releaseNotes = "  notes kept as sent  ";
    r.minimumSystemVersion = "13.0";
    r.fileSize = 100 + build;
    r.isCritical = build == 1;
    r.isPublished = build != 2;
    return r;
}

} // namespace

TEST(ModelConversions, AppKeepsEveryFieldAndTheServicesReleaseOrder) {
    AppResponse response{.appcastURL = Url::constant("https://a.example/appcast.xml")};
    response.id = Uuid::random();
    response.name = "Demo";
    response.bundleIdentifier = "com.example.Demo";
    response.edDSAPublicKey = "key";
    response.iconURL = Url::parse("https://cdn.example/icon.png");
    response.customDomain = "updates.example.com";
    response.stripeWebhookSecret = SecretText("whsec");
    response.stripeManagedPayments = true;
    // The order 3, 1, 2 is neither rising nor falling, so sorting in either direction would be
    // noticed.
    response.releases = {release(3), release(1), release(2)};
    // Only the first release gets these optionals; the other two check that absent values are
    // carried over as absent.
    response.releases[0].channel = "beta";
    response.releases[0].downloadURL = Url::parse("https://d.example/3.dmg");
    response.releases[0].createdAt = std::chrono::system_clock::now();

    App app = toApp(response);
    ASSERT_NE(app.server(), nullptr);
    const ServerApp& server = *app.server();
    EXPECT_EQ(server.id, response.id);
    EXPECT_EQ(server.iconURL, response.iconURL);
    EXPECT_EQ(server.appcastURL, response.appcastURL);
    // This field and stripeSecretKey were never set above, so they must arrive as no value and not
    // as an empty one.
    EXPECT_EQ(server.fullReleaseNotesURL, std::nullopt);
    EXPECT_EQ(server.customDomain, response.customDomain);
    EXPECT_EQ(server.stripeWebhookSecret, response.stripeWebhookSecret);
    EXPECT_EQ(server.stripeSecretKey, std::nullopt);
    EXPECT_TRUE(server.stripeManagedPayments);
    ASSERT_EQ(server.releases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ReleaseResponse& from = response.releases[i];
        const Release& to = server.releases[i];
        // The values are matched to Release's members by position, so this list must follow their
        // declaration order. A new member at the end would be left at its default here and should
        // be added to the comparison.
        EXPECT_EQ(to, (Release{from.id, from.title, from.bundleVersion, from.bundleVersionString,
                               from.releaseNotes, from.minimumSystemVersion, from.fileSize, from.downloadURL,
                               from.channel, from.isPhasedRollout, from.isCritical, from.isPublished,
                               from.createdAt, from.updatedAt}));
    }
    EXPECT_EQ(server.releases[0].bundleVersion, 3);
    EXPECT_EQ(server.releases[2].bundleVersion, 2);
    // The smallest response, with just its appcast address given, converts too and yields an empty
    // release list.
    EXPECT_TRUE(toServerApp(AppResponse{.appcastURL = response.appcastURL}).releases.empty());
}

TEST(ModelConversions, LicenceKeepsTheServicesCountAndConvertsWhatItEmbeds) {
    LicenseResponse response;
    response.id = Uuid::random();
    response.key = "KEY";
    // The count is 3 while the list of activations is still empty, so a conversion that counted
    // the list would give 0 and fail.
    response.activationCount = 3;
    response.createdAt = std::chrono::system_clock::now();
    response.product.id = Uuid::random();
    response.product.name = "Pro";
    response.product.licenseCount = 7;
    response.subscriptionState = SubscriptionState{SubscriptionState::Paused{}};

    License license = toLicense(response);
    EXPECT_EQ(license.activationCount, 3);
    EXPECT_TRUE(license.activations.empty());
    EXPECT_EQ(license.product.id, response.product.id);
    EXPECT_EQ(license.product.durationInSeconds, std::nullopt);
    EXPECT_EQ(license.product.licenseCount, 7);
    EXPECT_EQ(license.subscriptionState, response.subscriptionState);

    // The members are given by position; the fourth, left without a value, must still be without
    // one after the conversion.
    ActivationResponse device{Uuid::random(), "HW", "Mac", std::nullopt, response.createdAt};
    // Two copies of one device, of which the second then gets its own hardware id. The checks can
    // thus tell them apart and confirm their order.
    response.activations = {device, device};
    response.activations[1].hardwareId = "HW-2";
    license = toLicense(response);
    ASSERT_EQ(license.activations.size(), 2u);
    EXPECT_EQ(license.activations[0],
              (LicenseActivation{device.id, "HW", "Mac", std::nullopt, device.createdAt}));
    EXPECT_EQ(license.activations[1].hardwareId, "HW-2");
}

TEST(ModelConversions, KeysKeepTheirScopesAndANewKeysScopeIsFullOnlyForFull) {
    // One unfamiliar scope, one known and one in capitals: a listed key passes all three on
    // unchanged and in order, without filtering or normalising them.
    ApiKeyResponse listed{Uuid::random(),
                          "k",
                          {"weird", "release", "FULL"},
                          std::chrono::system_clock::now(),
                          std::nullopt,
                          std::chrono::system_clock::now()};
    APIKey key = toAPIKey(listed);
    EXPECT_THAT(key.scopes, ::testing::ElementsAre("weird", "release", "FULL"));
    EXPECT_EQ(key.lastUsedAt, std::nullopt);

    struct Case {
        std::vector<std::string> scopes;
        APIKeyScope scope;
    };
    // The scope is full when "full" appears at any place in the list, as in {"release", "full"}.
    // Everything else gives the narrower release scope, including an empty list and "FULL",
    // because the comparison is case-sensitive. An unexpected answer therefore never makes a key
    // look more powerful.
    for (const Case& c :
         {Case{{"release", "full"}, APIKeyScope::full}, Case{{"release"}, APIKeyScope::release},
          Case{{}, APIKeyScope::release}, Case{{"FULL"}, APIKeyScope::release}}) {
        CreatedApiKeyResponse created{Uuid::random(), "ci", c.scopes, SecretText("tok"), {}, std::nullopt};
        CreatedAPIKey converted = toCreatedAPIKey(created);
        EXPECT_EQ(converted.scope, c.scope);
        EXPECT_EQ(converted.token.reveal(), "tok");
        EXPECT_EQ(converted.id, created.id);
    }
}
