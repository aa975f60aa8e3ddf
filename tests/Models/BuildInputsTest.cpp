/*
 * Checks the value types that feed a build: project configuration, version override and signing
 * identity. The JSON checks share one pattern: encode a value, compare or decode the result, then
 * change a single key with test::with or test::without and look at the kind of DecodingError.
 * Version overrides are followed both ways, first into build settings and then back against a
 * built bundle's info. Real paths are created only where validity depends on the disk.
 */
#include "Models/CodesignIdentity.hpp"
#include "Models/ReleaseVersionOverride.hpp"
#include "Models/XcodeBuildConfiguration.hpp"

#include "Samples.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo {
namespace {

// Matching ignores a trailing slash but not letter case, so App.xcworkspace/ is a workspace while
// App.XCWORKSPACE is not. Project is the fallback, even for a path with no extension.
TEST(XcodeBuildConfiguration, ProjectTypeComesFromTheExactExtension) {
    EXPECT_EQ(projectTypeFromURL(test::url("file:///src/App.xcworkspace")), ProjectType::workspace);
    EXPECT_EQ(projectTypeFromURL(test::url("file:///src/App.xcworkspace/")), ProjectType::workspace);
    EXPECT_EQ(projectTypeFromURL(test::url("file:///src/App.xcodeproj")), ProjectType::project);
    EXPECT_EQ(projectTypeFromURL(test::url("file:///src/App.XCWORKSPACE")), ProjectType::project);
    EXPECT_EQ(projectTypeFromURL(test::url("file:///src/App")), ProjectType::project);
}

TEST(XcodeBuildConfiguration, IsValidNeedsAnExistingPathAndAScheme) {
    test::TempDir dir;
    const auto project = dir.write("App.xcodeproj/project.pbxproj", "");
    // The scheme is a single space and still counts as valid: it only has to be non-empty, and it
    // is not trimmed.
    XcodeBuildConfiguration configuration{Url::fromFilePath((dir / "App.xcodeproj").string(), true),
                                          ProjectType::project, " "};
    EXPECT_TRUE(configuration.isValid());
    configuration.scheme = "";
    EXPECT_FALSE(configuration.isValid());
    // The scheme is made good again so that the missing path alone causes the next failure.
    configuration.scheme = "App";
    configuration.projectPath = Url::fromFilePath((dir / "Gone.xcodeproj").string(), true);
    EXPECT_FALSE(configuration.isValid());
    configuration.projectPath.reset();
    EXPECT_FALSE(configuration.isValid());
}

TEST(XcodeBuildConfiguration, Coding) {
    const XcodeBuildConfiguration bare{std::nullopt, ProjectType::workspace, "App"};
    const auto encoded = json::encode(bare);
    EXPECT_EQ(json::dump(encoded), R"({"projectType":"workspace","scheme":"App"})");
    EXPECT_EQ(json::decode<XcodeBuildConfiguration>(encoded), bare);
    // An explicit null reads the same as an absent key, although encoding leaves the key out.
    EXPECT_EQ(json::decode<XcodeBuildConfiguration>(test::with(encoded, "projectPath", nullptr)), bare);
    const XcodeBuildConfiguration full{test::url("file:///src/App.xcodeproj"), ProjectType::project, "App"};
    EXPECT_EQ(json::decode<XcodeBuildConfiguration>(json::encode(full)), full);
    // A value with the wrong letter case is present but unusable, hence dataCorrupted; a required
    // key that is absent gives keyNotFound.
    EXPECT_EQ(
        test::decodingError<XcodeBuildConfiguration>(test::with(encoded, "projectType", "Workspace")).kind(),
        DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(test::decodingError<XcodeBuildConfiguration>(test::without(encoded, "scheme")).kind(),
              DecodingError::Kind::keyNotFound);
}

TEST(ReleaseVersionOverride, BuildSettings) {
    using Settings = std::map<std::string, std::string>;
    EXPECT_EQ((ReleaseVersionOverride{42, std::nullopt}.buildSettings()),
              (Settings{{"CURRENT_PROJECT_VERSION", "42"}}));
    EXPECT_EQ((ReleaseVersionOverride{std::nullopt, "1.2"}.buildSettings()),
              (Settings{{"MARKETING_VERSION", "1.2"}}));
    EXPECT_TRUE(ReleaseVersionOverride{}.buildSettings().empty());
    EXPECT_TRUE(ReleaseVersionOverride{}.isEmpty());
    // Presence decides, not content: an empty marketing version is still a request and is passed
    // on as an empty MARKETING_VERSION setting.
    const ReleaseVersionOverride emptyMarketing{std::nullopt, ""};
    EXPECT_FALSE(emptyMarketing.isEmpty());
    EXPECT_EQ(emptyMarketing.buildSettings(), (Settings{{"MARKETING_VERSION", ""}}));
}

TEST(ReleaseVersionOverride, VerifyReportsEveryMismatch) {
    auto info = test::bundleInfo();
    info.version = 41;
    info.versionString = "1.2.0";
    using Mismatch = ReleaseVersionOverrideError::Mismatch;
    // Built one by one: g++ -O2 reports the optional members of a braced table of these as maybe
    // uninitialised, which they are not.
    auto expectMismatches = [&](const ReleaseVersionOverride& request, const std::optional<Mismatch>& build,
                                const std::optional<Mismatch>& marketing) {
        try {
            request.verify(info);
            // Without this, a verify that returns normally would skip both checks and the case
            // would pass.
            ADD_FAILURE() << "verified";
        } catch (const ReleaseVersionOverrideError& error) {
            EXPECT_EQ(error.buildNumber(), build);
            EXPECT_EQ(error.marketingVersion(), marketing);
        }
    };
    // A Mismatch holds the requested text first and the bundle's second, so build 42 against 41
    // gives {"42", "41"}.
    expectMismatches({42, std::nullopt}, Mismatch{"42", "41"}, std::nullopt);
    // Both differences arrive in one error. Versions are compared as text, so 1.2 does not match
    // 1.2.0.
    expectMismatches({42, "1.2"}, Mismatch{"42", "41"}, Mismatch{"1.2", "1.2.0"});
    expectMismatches({41, "1.2"}, std::nullopt, Mismatch{"1.2", "1.2.0"});
    EXPECT_NO_THROW((ReleaseVersionOverride{41, "1.2.0"}.verify(info)));
    // An override with nothing set has nothing to compare and accepts the bundle.
    EXPECT_NO_THROW(ReleaseVersionOverride{}.verify(info));
}

TEST(CodesignIdentity, DeveloperIDAndIdentity) {
    const CodesignIdentity developerID{"ABC123", "Developer ID Application: Jane (TEAM1)", "TEAM1"};
    EXPECT_TRUE(developerID.isDeveloperID());
    EXPECT_FALSE((CodesignIdentity{"1", "Apple Development: Jane (TEAM1)", "TEAM1"}.isDeveloperID()));
    // Only the colon after "Application" is missing here, and that is enough to be refused.
    EXPECT_FALSE((CodesignIdentity{"1", "Developer ID Application Jane (TEAM1)", "TEAM1"}.isDeveloperID()));
    auto renamed = developerID;
    renamed.name = "Developer ID Application: Other (TEAM1)";
    // The id stays the same when the name changes, but equality includes the name, so the two must
    // not be used interchangeably.
    EXPECT_EQ(renamed.id(), developerID.id());
    EXPECT_NE(renamed, developerID);

    const auto encoded = json::encode(developerID);
    EXPECT_EQ(json::dump(encoded),
              R"j({"hash":"ABC123","name":"Developer ID Application: Jane (TEAM1)","teamID":"TEAM1"})j");
    EXPECT_EQ(json::decode<CodesignIdentity>(encoded), developerID);
    EXPECT_EQ(test::decodingError<CodesignIdentity>(test::without(encoded, "teamID")).kind(),
              DecodingError::Kind::keyNotFound);
}

} // namespace
} // namespace tarvo
