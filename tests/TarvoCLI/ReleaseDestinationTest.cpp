/*
 * Checks how the target of a release is chosen. The first tests merge command options with
 * environment variables into an optional S3 configuration. The next ranks that configuration, a
 * stored app and the service, reading the choice back from a variant. The last goes through the
 * full lookup with a settings fixture installed, where the expected outcome is an exception and
 * not a choice.
 */
#include "TarvoCLI/Commands/Release/ReleaseDestination.hpp"

#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "support/SettingsFixture.hpp"

#include <gmock/gmock.h>

#include <sstream>

using namespace tarvo;
using namespace tarvo::test;

TEST(S3DestinationOptions, EachValueIsTheNonEmptyOptionElseTheNonEmptyVariableVerbatim) {
    // The empty bucket must fall through to its variable, while the region and prefix must win
    // over theirs. The doubled slash in the prefix has to survive unchanged.
    S3DestinationOptions options{.s3Bucket = "", .s3Region = "eu-west-1", .s3PathPrefix = "/a//b/"};
    const Environment environment = {{"TARVO_S3_BUCKET", " spaced "},
                                     {"TARVO_S3_REGION", "us-east-1"},
                                     {"TARVO_S3_PUBLIC_URL", ""},
                                     {"TARVO_S3_PATH_PREFIX", "ignored"}};
    // No public URL is named here, so the comparison also requires that an unset option with an
    // empty variable leaves it unset.
    EXPECT_EQ(options.resolved(environment),
              (S3DestinationOptions::Resolved{
                  .bucket = " spaced ", .region = "eu-west-1", .pathPrefix = "/a//b/"}));

    options.s3PublicUrl = "https://downloads.example.com";
    const auto configuration = options.makeConfiguration(environment);
    // Stops the test on an empty result, since the lines below dereference it.
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->bucket, " spaced ");
    EXPECT_EQ(configuration->pathPrefix, "/a//b/");
    EXPECT_EQ(configuration->appcastPath, "appcast.xml");
    EXPECT_FALSE(configuration->endpoint);
    EXPECT_EQ(configuration->publicBaseURL.text(), "https://downloads.example.com");
}

TEST(S3DestinationOptions, WithoutABucketThereIsNoDestinationWhateverElseIsGiven) {
    // The URL text is malformed, so this also shows that a missing bucket yields an empty result
    // before the URL can become an error.
    const S3DestinationOptions options{.s3Region = "r", .s3PublicUrl = "not a url"};
    EXPECT_FALSE(options.makeConfiguration({{"TARVO_S3_BUCKET", ""}}));
}

TEST(ReleaseDestination, AGivenDestinationBeatsTheStoredAppWhichBeatsTheService) {
    const LocalApp stored = LocalApp::mock();
    const S3Configuration given = S3Configuration::mock();
    auto chosen = ReleaseDestination::resolveDestination(stored, given);
    // A mismatch must end the test here, because std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<ReleaseDestination::EphemeralS3>(chosen.value));
    EXPECT_EQ(std::get<ReleaseDestination::EphemeralS3>(chosen.value).configuration, given);

    chosen = ReleaseDestination::resolveDestination(stored, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ReleaseDestination::StoredS3>(chosen.value));
    EXPECT_EQ(std::get<ReleaseDestination::StoredS3>(chosen.value).app, stored);

    EXPECT_TRUE(std::holds_alternative<ReleaseDestination::Server>(
        ReleaseDestination::resolveDestination(std::nullopt, std::nullopt).value));
}

TEST(ReleaseDestination, AStoredAppThisVersionCannotReadIsNeitherTheServiceNorAGivenBucket) {
    // Read as missing, the app would go to the service ("not found, run setup"), or to a bucket
    // given for the run while its own feed is not known.
    installSettingsWithANewerApp();
    // Both rounds expect the same refusal: a bucket given for the run does not get around the
    // unreadable app.
    for (bool givenBucket : {false, true}) {
        SCOPED_TRACE(givenBucket ? "a bucket given for the run" : "nothing given");
        std::ostringstream output;
        std::ostringstream error;
        std::istringstream input;
        CommandEnvironment environment;
        environment.streams = {.input = &input, .output = &output, .error = &error};
        environment.openSettings = [] { return CommandEnvironment::defaultSettings(); };
        // The pointer is null, so the refusal has to come without a key chain to read.
        environment.openKeyChain = [] { return std::shared_ptr<KeyChainStore>(); };
        ReleaseOptions options;
        if (givenBucket) {
            options.s3Destination.s3Bucket = "elsewhere";
            options.s3Destination.s3Region = "eu-west-1";
            options.s3Destination.s3PublicUrl = "https://dl.example.com";
        }
        const ReleaseRun run{.options = options,
                             .environment = environment,
                             .ctx = OutputContext::make(OutputFormat::text, false, environment.streams, {})};
        try {
            ReleaseDestination::resolveReleaseDestination(run, "com.example.Newer");
            // Records the failure without leaving the loop, so the second case still runs.
            ADD_FAILURE() << "a destination was chosen";
        } catch (const UnreadableAppError& refusal) {
            EXPECT_THAT(refusal.what(),
                        testing::StartsWith("The stored self-hosted app com.example.Newer cannot be "
                                            "read (it was written by a newer version of Tarvo"));
        }
    }
}
