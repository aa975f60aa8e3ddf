#include "TarvoNotarization/XcodeArchiveService.hpp"

#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"
#include "TarvoNotarization/Xcodebuild.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Signing = XcodeArchiveService::Signing;
using Kind = XcodeArchiveError::Kind;

Signing withKey() {
    const std::string key = "private key";
    return {Signing::Automatic{
        ASCAuthenticationKey("KEY123", "issuer-1", SecretBytes({key.begin(), key.end()}))}};
}

class XcodeArchiveServiceTest : public testing::Test {
protected:
    StandIns tools;
    test::TempDir dir;
    // write() returns the path of the file, so its parent is the .xcodeproj folder that archive()
    // expects. The initializer uses dir, which must therefore stay declared above this member.
    std::filesystem::path project = dir.write("Foo.xcodeproj/project.pbxproj", "").parent_path();

    std::filesystem::path archive(const Signing& signing,
                                  const std::map<std::string, std::string>& overrides = {},
                                  ProjectType type = ProjectType::project) {
        return XcodeArchiveService::archive(project, type, "Foo", signing, overrides);
    }
    // Runs an ad hoc archive that is expected to fail and hands the error back for inspection.
    // Other exception types are not caught and fail the test by themselves.
    XcodeArchiveError archiveFailure(const XcodeArchiveService::OutputLineHandler& onLine = {}) {
        try {
            XcodeArchiveService::archive(project, ProjectType::project, "Foo", {Signing::AdHoc{}}, {},
                                         onLine);
        } catch (const XcodeArchiveError& error) {
            return error;
        }
        ADD_FAILURE() << "archived";
        // Reached only when nothing was thrown. The failure is already recorded, and this error
        // merely gives the caller a value to return.
        return XcodeArchiveError::noSchemesFound();
    }
};

// Settings follow a fixed order: signing first, then the overrides sorted by name, then the
// archive action. The overrides B and A thus come out as A, B. Each setting is one argument, so
// "A=one value" needs no quoting. A missing team leaves DEVELOPMENT_TEAM out, whereas an empty
// identity or override is still passed as "NAME=".
TEST_F(XcodeArchiveServiceTest, BuildsTheCommandLineFromProjectSchemeSigningAndOverrides) {
    tools.install("xcodebuild", {{}});
    const struct {
        const char* name;
        Signing signing;
        std::map<std::string, std::string> overrides;
        std::vector<std::string> tail; // after "-archivePath" and the folder
    } cases[] = {
        {"ad hoc with overrides B and A",
         {Signing::AdHoc{}},
         {{"B", "2"}, {"A", "one value"}},
         {"CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=-", "A=one value", "B=2", "archive"}},
        {"automatic without key", {Signing::Automatic{}}, {}, {"-allowProvisioningUpdates", "archive"}},
        {"manual without team",
         {Signing::Manual{"Developer ID Application: Jane (T1)", "Foo Profile", {}}},
         {},
         {"CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=Developer ID Application: Jane (T1)",
          "PROVISIONING_PROFILE_SPECIFIER=Foo Profile", "archive"}},
        {"manual with empty values and a team",
         {Signing::Manual{"", "", "T1"}},
         {{"EMPTY", ""}},
         {"CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=", "PROVISIONING_PROFILE_SPECIFIER=",
          "DEVELOPMENT_TEAM=T1", "EMPTY=", "archive"}},
    };
    for (const auto& c : cases)
        archive(c.signing, c.overrides);

    const auto calls = tools.calls("xcodebuild");
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& argv = calls[i].argv;
        // Guards the iterator arithmetic below: begin() + 6 would be invalid on a shorter list.
        ASSERT_GE(argv.size(), 6u);
        EXPECT_THAT(std::vector(argv.begin(), argv.begin() + 5),
                    ElementsAre("-project", project.string(), "-scheme", "Foo", "-archivePath"));
        // Starts at index 6 because index 5 is the generated archive path, which differs from run
        // to run and is checked in the next test.
        EXPECT_THAT(std::vector(argv.begin() + 6, argv.end()), ElementsAreArray(cases[i].tail));
    }
}

TEST_F(XcodeArchiveServiceTest, ReturnsAFreshFolderPerRunWhenXcodebuildExitsWithZero) {
    // No success line is needed: the exit status decides.
    tools.install("xcodebuild", {{.out = "Build settings from command line:\n"}});
    const auto first = archive({Signing::AdHoc{}});
    const auto second = archive({Signing::AdHoc{}});
    for (const auto& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), TemporaryDirectory::path());
        const std::string name = folder.filename().string();
        ASSERT_TRUE(name.starts_with("Foo-") && name.ends_with(".xcarchive")) << name;
        // "Foo-" takes up 4 characters and a UUID in text form 36, so this cuts out exactly the
        // part between the prefix and ".xcarchive".
        const auto uuid = Uuid::parse(name.substr(4, 36));
        ASSERT_TRUE(uuid);
        EXPECT_EQ(uuid->toString(), name.substr(4, 36)) << "upper-case text";
    }
    EXPECT_NE(first, second);
    const auto calls = tools.calls("xcodebuild");
    // Index 5 follows -archivePath, so the folder returned to the caller is the very one the tool
    // was told to write.
    EXPECT_EQ(calls.at(0).argv.at(5), first.string());
    EXPECT_EQ(calls.at(1).argv.at(5), second.string());
}

TEST_F(XcodeArchiveServiceTest, PassesWorkspaceClonedPackagesAndUnbufferedOutput) {
    test::setEnvironment("TARVO_CLONED_SOURCE_PACKAGES_DIR", "/spm cache");
    // What the user set for the build reaches it; the update key this program read does not.
    test::setEnvironment("SPARKLE_PRIVATE_KEY", "SECRET");
    test::setEnvironment("BUILD_FLAVOUR", "nightly");
    tools.install(
        "xcodebuild",
        {test::scriptedAnswer(nlohmann::json::array(
            {{{"env", "NSUnbufferedIO"}}, {{"env", "SPARKLE_PRIVATE_KEY"}}, {{"env", "BUILD_FLAVOUR"}}}))},
        "acting-stand-in");
    const auto workspace = dir.write("Foo.xcworkspace/contents.xcworkspacedata", "").parent_path();
    std::vector<std::string> lines;
    const auto folder =
        XcodeArchiveService::archive(workspace, ProjectType::workspace, "Foo/Mac", {Signing::AdHoc{}}, {},
                                     [&](const std::string& line) { lines.push_back(line); });
    EXPECT_THAT(tools.calls("xcodebuild").at(0).argv,
                ElementsAre("-workspace", workspace.string(), "-scheme", "Foo/Mac", "-archivePath",
                            folder.string(), "-clonedSourcePackagesDirPath", "/spm cache",
                            "CODE_SIGN_STYLE=Manual", "CODE_SIGN_IDENTITY=-", "archive"));
    EXPECT_THAT(lines, ElementsAre("NSUnbufferedIO=YES", "SPARKLE_PRIVATE_KEY=", "BUILD_FLAVOUR=nightly"));
    ::unsetenv("SPARKLE_PRIVATE_KEY");
    ::unsetenv("BUILD_FLAVOUR");
    // A "/" of the scheme does not reach the folder's path.
    EXPECT_EQ(folder.parent_path(), TemporaryDirectory::path());
    // The slash would otherwise split the folder name into two path components. Only the name is
    // altered: the -scheme argument above keeps "Foo/Mac".
    EXPECT_TRUE(folder.filename().string().starts_with("Foo_Mac-"));
}

TEST_F(XcodeArchiveServiceTest, KeyFileExistsOnlyWhileItsAttemptRuns) {
    tools.install("xcodebuild", {{}}, "acting-stand-in");
    archive(withKey());
    archive(withKey());
    const auto calls = tools.calls("xcodebuild");
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::filesystem::path> keys;
    for (const auto& call : calls) {
        // Six leading arguments plus the eight listed below make 14. The key path is at index 8,
        // after -allowProvisioningUpdates and -authenticationKeyPath.
        ASSERT_EQ(call.argv.size(), 14u);
        const std::filesystem::path key = call.argv[8];
        EXPECT_THAT(std::vector(call.argv.begin() + 6, call.argv.end()),
                    ElementsAre("-allowProvisioningUpdates", "-authenticationKeyPath", key.string(),
                                "-authenticationKeyID", "KEY123", "-authenticationKeyIssuerID", "issuer-1",
                                "archive"));
        // Mode and content were recorded while the tool was running; by now the file is gone. Mode
        // 0600 keeps the private key readable by its owner alone.
        EXPECT_EQ(call.modes.at(key.string()), "0o600");
        EXPECT_EQ(call.contents.at(key.string()), "private key");
        // The folder made for the key must go too, not just the file. The last check of this test
        // shows that two runs do not share one.
        EXPECT_FALSE(std::filesystem::exists(key.parent_path()));
        keys.push_back(key);
    }
    EXPECT_NE(keys[0].parent_path(), keys[1].parent_path());
}

TEST_F(XcodeArchiveServiceTest, FailureCarriesTheLastFiftyLinesAndSpotsProvisioning) {
    std::vector<std::string> many;
    for (int i = 1; i <= 60; ++i)
        many.push_back("line " + std::to_string(i));
    std::string tail;
    for (int i = 11; i <= 60; ++i)
        tail += (i > 11 ? "\n" : "") + many[i - 1];
    const auto lines = [](const std::vector<std::string>& texts, const char* stream = "out") {
        nlohmann::json steps = nlohmann::json::array();
        for (const auto& text : texts)
            steps.push_back({{stream, text}});
        return steps;
    };
    std::vector<std::string> early = many;
    early[0] = "error: Foo requires a provisioning profile";
    std::vector<std::string> late = many;
    late[59] = "error: \"Foo\" requires a provisioning profile.";
    const struct {
        const char* name;
        test::StandInAnswer answer;
        Kind kind;
        std::string message;
    } cases[] = {
        {"sixty lines", test::scriptedAnswer(lines(many), 65), Kind::archiveFailed, tail},
        {"provisioning only before the last fifty", test::scriptedAnswer(lines(early), 65),
         Kind::archiveFailed, tail},
        {"provisioning in the last line", test::scriptedAnswer(lines(late, "err"), 65),
         Kind::provisioningProfileRequired, tail.substr(0, tail.rfind('\n')) + "\n" + late[59]},
        {"no output", test::scriptedAnswer(nlohmann::json::array(), 1), Kind::archiveFailed, ""},
        {"ended by a signal", test::scriptedAnswer({{{"out", "compiling"}}, {{"die", 15}}}),
         Kind::archiveFailed, "compiling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.install("xcodebuild", {c.answer}, "acting-stand-in");
        const auto before = tools.calls("xcodebuild").size();
        const auto error = archiveFailure();
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(std::string(error.what()), "Archive failed: " + c.message);
        EXPECT_EQ(tools.calls("xcodebuild").size(), before + 1) << "a failure is not retried";
    }
}

TEST_F(XcodeArchiveServiceTest, MissingProjectOrToolFailsWithoutOutput) {
    tools.install("xcodebuild", {{.out = "never\n"}});
    int lines = 0;
    try {
        XcodeArchiveService::archive(dir / "Gone.xcodeproj", ProjectType::project, "Foo", {Signing::AdHoc{}},
                                     {}, [&](const std::string&) { ++lines; });
        ADD_FAILURE() << "archived";
    } catch (const XcodeArchiveError& error) {
        EXPECT_EQ(error.kind(), Kind::projectNotFound);
        EXPECT_EQ(std::string(error.what()), "Project not found at " + (dir / "Gone.xcodeproj").string());
    }
    EXPECT_EQ(lines, 0);
    // The path is checked before the tool is started, so there is neither a recorded call nor a
    // line of output.
    EXPECT_TRUE(tools.calls().empty());

    std::filesystem::remove(tools.toolPath("xcodebuild"));
    const auto error = archiveFailure();
    EXPECT_EQ(error.kind(), Kind::archiveFailed);
    EXPECT_THAT(error.what(), testing::StartsWith("Archive failed: Failed to run xcodebuild: "));
}

} // namespace
} // namespace tarvo
