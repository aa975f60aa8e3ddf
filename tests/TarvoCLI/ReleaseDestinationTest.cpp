#include "TarvoCLI/Commands/Release/ReleaseDestination.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(S3DestinationOptions, EachValueIsTheNonEmptyOptionElseTheNonEmptyVariableVerbatim) {
    S3DestinationOptions options{.s3Bucket = "", .s3Region = "eu-west-1", .s3PathPrefix = "/a//b/"};
    const Environment environment = {{"TARVO_S3_BUCKET", " spaced "},
                                     {"TARVO_S3_REGION", "us-east-1"},
                                     {"TARVO_S3_PUBLIC_URL", ""},
                                     {"TARVO_S3_PATH_PREFIX", "ignored"}};
    EXPECT_EQ(options.resolved(environment),
              (S3DestinationOptions::Resolved{
                  .bucket = " spaced ", .region = "eu-west-1", .pathPrefix = "/a//b/"}));

    options.s3PublicUrl = "https://downloads.example.com";
    const auto configuration = options.makeConfiguration(environment);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->bucket, " spaced ");
    EXPECT_EQ(configuration->pathPrefix, "/a//b/");
    EXPECT_EQ(configuration->appcastPath, "appcast.xml");
    EXPECT_FALSE(configuration->endpoint);
    EXPECT_EQ(configuration->publicBaseURL.text(), "https://downloads.example.com");
}

TEST(S3DestinationOptions, WithoutABucketThereIsNoDestinationWhateverElseIsGiven) {
    const S3DestinationOptions options{.s3Region = "r", .s3PublicUrl = "not a url"};
    EXPECT_FALSE(options.makeConfiguration({{"TARVO_S3_BUCKET", ""}}));
}

TEST(ReleaseDestination, AGivenDestinationBeatsTheStoredAppWhichBeatsTheService) {
    const LocalApp stored = LocalApp::mock();
    const S3Configuration given = S3Configuration::mock();
    auto chosen = ReleaseDestination::resolveDestination(stored, given);
    ASSERT_TRUE(std::holds_alternative<ReleaseDestination::EphemeralS3>(chosen.value));
    EXPECT_EQ(std::get<ReleaseDestination::EphemeralS3>(chosen.value).configuration, given);

    chosen = ReleaseDestination::resolveDestination(stored, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ReleaseDestination::StoredS3>(chosen.value));
    EXPECT_EQ(std::get<ReleaseDestination::StoredS3>(chosen.value).app, stored);

    EXPECT_TRUE(std::holds_alternative<ReleaseDestination::Server>(
        ReleaseDestination::resolveDestination(std::nullopt, std::nullopt).value));
}
