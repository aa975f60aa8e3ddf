/*
 * Runs the whole release command against a fake service and checks the exit status, the JSON on
 * standard output and the progress text on standard error. The fixture creates Demo.app, supplies
 * a fixed signing key and records which temporary items already exist. A test registers apps, sets
 * faults or changes the environment, calls release(), and may then look at what the service
 * stored. These preparations must come before release(), and the service keeps its records between
 * two calls in the same test.
 */
#include "Ed25519/PrivateKey.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Dates.hpp"
#include "ReleaseFixtures.hpp"
#include "ServiceBackedRunner.hpp"
#include "support/TemporaryItems.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

struct ReleaseService : testing::Test {
    // The default argument lets GoogleTest construct the fixture without arguments.
    explicit ReleaseService(bool signedIn = true) : runner(signedIn) {
        makeReleaseApp(dir, "Demo.app");
        runner.environment.variables["SPARKLE_PRIVATE_KEY"] = rfc8032Seed;
        runner.environment.variables["CI"] = "true";
    }

    // In JSON format the result or error goes to out and the progress steps to err, so the tests
    // parse one and search the other. Skipping notarization means that no notarization credentials
    // are needed.
    CommandRunner::Result release() {
        return runner.run(
            {"release", (dir / "Demo.app").string(), "--format", "json", "--skip-notarization"});
    }

    /// The id the fake service gives the next record it creates after `id`.
    static std::string idAfter(const std::string& id) {
        // The fixed prefix is 24 characters long, so substr(24) leaves the last twelve hex digits.
        // An id ending in 00000000000F gives 16 and thus 000000000010. An id with another prefix
        // would not survive this.
        return fmt::format("00000000-0000-4000-8000-{:012X}", std::stoull(id.substr(24), nullptr, 16) + 1);
    }

    TempDir dir;
    ServiceBackedRunner runner;
    // Initialized after dir and runner, so temporary items made while those are constructed belong
    // to the baseline and are not taken for leftovers of a release.
    const std::set<std::string> earlierTemporaryItems = temporaryItems();
};

// TEST_F takes a type and no constructor arguments, so the signed-out variant needs a class of its
// own.
struct SignedOut : ReleaseService {
    SignedOut() : ReleaseService(false) {}
};

} // namespace

TEST_F(ReleaseService, PublishesToTheAppAsTheServiceNamesItAndRemovesTheTemporaryPackage) {
    // The first app has another identifier and the last two share the right one. The expected
    // "Demo Hosted" shows that the earlier of two matches is used, and that the reported name is
    // the service's and not the local "Demo".
    runner.service.addApp(runner.user.id, "Demo Hosted", "com.example.other");
    runner.service.addApp(runner.user.id, "Demo Hosted", "com.example.demo");
    runner.service.addApp(runner.user.id, "Second Match", "com.example.demo");
    auto result = release();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // One newline means that the output is a single JSON line, with no progress text mixed in.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const auto record = nlohmann::json::parse(result.out);
    EXPECT_EQ(record["app"],
              (nlohmann::json{{"name", "Demo Hosted"}, {"bundleIdentifier", "com.example.demo"}}));
    // value() turns a missing date into an empty string instead of throwing, so the failure
    // message can print the whole record.
    for (const char* date : {"createdAt", "updatedAt"})
        EXPECT_TRUE(parseIso8601(record["release"].value(date, ""))) << date << ": " << record.dump();
    const auto stored = runner.service.binary(record["release"]["id"].get<std::string>());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->contentType, "application/zip");
    for (const char* step : {"Preflight checks passed", "Build artifact ready", "Release uploaded"})
        EXPECT_THAT(result.err, HasSubstr(step));
    EXPECT_THAT(temporaryItemsAddedSince(earlierTemporaryItems), testing::IsEmpty())
        << "neither the package nor its folder stays";

    // The same build again stops at the preflight check, before anything is packaged.
    auto again = release();
    // The service still holds the release from the first call, which is why the same build is now
    // refused. The refusal is also reported as JSON.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(nlohmann::json::parse(again.out)["code"], "release_failed");
    EXPECT_THAT(again.err, HasSubstr("Preflight checks failed"));
    EXPECT_THAT(again.err, Not(HasSubstr("Preparing")));
}

TEST_F(ReleaseService, AFailedPackageUploadLeavesNoReleaseRecordAndNoPackage) {
    const auto app = runner.service.addApp(runner.user.id, "Demo", "com.example.demo");
    // The upload path contains the release's id, which must be known before the release exists. It
    // is the app's id plus one, as long as no other record is created in between; otherwise the
    // fault would sit on a path that is not called.
    const std::string path = "/v1/releases/" + idAfter(app["id"]) + "/upload";
    runner.service.failWith("POST", path, 500, R"({"error": "storage unavailable"})");
    auto failed = release();
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.err, HasSubstr("Failed to upload release"));
    EXPECT_THAT(temporaryItemsAddedSince(earlierTemporaryItems), testing::IsEmpty())
        << "neither the package nor its folder stays";

    runner.service.clearFaults();
    // The retry has the same version as the failed run. A record left behind would stop it at the
    // preflight check, so success proves that the failed run removed its own.
    auto retried = release();
    EXPECT_EQ(retried.status, 0) << "no duplicate left behind: " << retried.out;
}

TEST_F(ReleaseService, AnAppMatchesOnlyByItsExactBundleIdentifier) {
    // The identifier differs from the app's in the case of one letter, and that is enough for no
    // match.
    runner.service.addApp(runner.user.id, "Demo", "com.example.Demo");
    auto result = release();
    EXPECT_EQ(result.status, 1);
    const auto error = nlohmann::json::parse(result.out);
    EXPECT_EQ(error["code"], "app_not_configured");
    EXPECT_EQ(error["message"],
              "App \"Demo\" (com.example.demo) not found. Run `tarvo setup` to register it, or pass the S3 "
              "destination directly (--s3-bucket, --s3-region, --s3-public-url, or TARVO_S3_* environment "
              "variables).");
}

TEST_F(SignedOut, ARefusedListingIsNotAuthenticated) {
    // The empty string means that no TARVO_TOKEN is set at all, and "bogus" is a token the service
    // does not accept. Both must lead to the same error.
    for (const char* token : {"", "bogus"}) {
        auto variables = runner.environment.variables;
        if (*token)
            variables["TARVO_TOKEN"] = token;
        // The lambda captures its own copy of the variables, so the container is built with this
        // round's token.
        runner.environment.makeContainer = [variables] {
            return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(),
                                             CommandEnvironment::defaultSettings());
        };
        auto result = release();
        EXPECT_EQ(result.status, 1) << token;
        const auto error = nlohmann::json::parse(result.out);
        EXPECT_EQ(error["code"], "not_authenticated") << token;
        EXPECT_EQ(error["message"],
                  "Not logged in. Run `tarvo login`, or `tarvo setup` to register a new app.");
    }
}

TEST_F(ReleaseService, AKeyThatIsNotTheAppsOnTheServiceIsRefusedWhenStoredAndToldWhenGiven) {
    // The app's key on the service belongs to another private key than the one this run has.
    runner.environment.makeContainer()->apiClient()->createApp(
        {.name = "Demo",
         .bundleIdentifier = "com.example.demo",
         .edDSAPublicKey = PrivateKey().publicKey().baseEncoding()});
    // The refused round has to come first: it publishes nothing, so the same build is still free
    // for the second round. The key is identical in both rounds and only its source differs.
    // storedAppKey stays set in the second round, so success there also shows that a given key
    // takes precedence over a stored one.
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored key" : "given key");
        if (stored) {
            runner.environment.variables.erase("SPARKLE_PRIVATE_KEY");
            runner.environment.storedAppKey = [](const std::string&) {
                return std::optional(SecretBytes(base64Decode(rfc8032Seed)));
            };
        } else {
            runner.environment.variables["SPARKLE_PRIVATE_KEY"] = rfc8032Seed;
        }
        auto result = release();
        if (stored) {
            EXPECT_EQ(result.status, 1);
            const auto error = nlohmann::json::parse(result.out);
            EXPECT_EQ(error.value("code", ""), "signing_key_not_found");
            EXPECT_THAT(error.value("message", ""),
                        HasSubstr("does not match the app's public key on Tarvo"));
            EXPECT_THAT(error.value("message", ""), HasSubstr("--sparkle-private-key"));
            EXPECT_THAT(result.err, Not(HasSubstr("Preparing"))) << "refused before anything is built";
        } else {
            EXPECT_EQ(result.status, 0) << result.out;
            EXPECT_THAT(result.err, HasSubstr("does not match the app's public key on Tarvo"));
        }
    }
}
