#include "TarvoCLI/Commands/Release/ReleaseInput.hpp"

#include "CommandRunner.hpp"
#include "ReleaseFixtures.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "support/TempDir.hpp"

#include <CLI/CLI.hpp>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace tarvo;
using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

/// The CLIError a call throws, as "code: message"; "ok" when it throws nothing.
template <class F> std::string outcome(F call) {
    try {
        call();
        return "ok";
    } catch (const CLIError& error) {
        return error.code() + ": " + error.message();
    }
}

nlohmann::json onlyJSONLine(const std::string& out) {
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    return nlohmann::json::parse(out);
}

} // namespace

TEST(ReleaseFront, ResolvesTheChannel) {
    const std::string badName =
        "invalid_argument: Channel name must be lowercase alphanumeric with internal hyphens (e.g. beta, "
        "nightly-build).";
    struct Case {
        std::optional<std::string> channel;
        bool beta;
        std::string expected; // the channel, "stable", or the failure
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, "stable"},
        {std::nullopt, true, "beta"},
        {"stable", false, "stable"},
        {"  ", false, "stable"},
        {"stable", true, "beta"},
        {"  ", true, "beta"},
        {" nightly\n", false, "nightly"},
        {"beta", true, "beta"},
        {"Beta", false, badName},
        {"nightly", true, "invalid_argument: --channel nightly conflicts with --beta. Pass only one."},
        {"unreleased", false, "invalid_argument: Channel name 'unreleased' is reserved and cannot be used."},
        {std::string(50, 'a'), false, std::string(50, 'a')},
        {std::string(51, 'a'), false, "invalid_argument: Channel name must be at most 50 characters."},
    };
    for (const Case& c : cases) {
        std::string got;
        const std::string failure = outcome([&] {
            auto channel = ReleaseInput::resolveChannel(c.channel, c.beta);
            got = channel.value_or("stable");
        });
        EXPECT_EQ(failure == "ok" ? got : failure, c.expected)
            << c.channel.value_or("(none)") << " beta=" << c.beta;
    }
}

TEST(ReleaseFront, TellsInputKindsByExactExtensionAndDiscoversOnlyProjects) {
    using Kind = ReleaseInputKind;
    const std::vector<std::pair<std::string, Kind>> kinds = {
        {"App.xcodeproj", Kind::project},
        {"/p/App.xcodeproj/", Kind::project},
        {"App.xcworkspace", Kind::workspace},
        {"App.xcarchive", Kind::archive},
        {"App.XCODEPROJ", Kind::bundle},
        {"App.XCARCHIVE", Kind::bundle},
        {"App.app", Kind::bundle},
        {"App.dmg", Kind::bundle},
        {"App", Kind::bundle},
    };
    for (const auto& [path, kind] : kinds)
        EXPECT_EQ(ReleaseInput::kindOf(path), kind) << path;

    test::TempDir folder;
    fs::create_directories(folder / "App.xcworkspace");
    EXPECT_EQ(outcome([&] { ReleaseInput::resolveInputURL(std::nullopt, folder.path()); }),
              "missing_argument: No path provided and no .xcodeproj found in current directory");
    fs::create_directories(folder / "App.xcodeproj");
    EXPECT_EQ(ReleaseInput::resolveInputURL(std::nullopt, folder.path()), folder / "App.xcodeproj");
    EXPECT_EQ(ReleaseInput::resolveInputURL("x/Demo.app", folder.path()), folder / "x/Demo.app");
    EXPECT_EQ(ReleaseInput::resolveInputURL("/abs/Demo.app", folder.path()), fs::path("/abs/Demo.app"));
}

TEST(ReleaseFront, RefusesOptionsTheInputCannotUseBeforeReadingIt) {
    test::TempDir folder;
    test::CommandRunner runner;
    const std::string app = (folder / "Missing.app").string();
    const std::string projectOnly =
        "--build-number/--marketing-version/--bundle-id require building from an Xcode project or workspace";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{app, "--build-number", "5"}, projectOnly},
        {{app, "--marketing-version", "2.0"}, projectOnly},
        {{(folder / "A.xcarchive").string(), "--bundle-id", "com.x"}, projectOnly},
        {{app, "--provisioning-profile", "p.provisionprofile"},
         "--provisioning-profile requires an Xcode project, workspace, or archive"},
        {{app, "--channel", "nightly", "--beta"}, "--channel nightly conflicts with --beta. Pass only one."},
        {{(folder / "App.xcodeproj").string()},
         "--scheme is required when releasing from an Xcode project or workspace"},
    };
    for (const auto& [arguments, message] : cases) {
        std::vector<std::string> argv = {"release", "--format", "json"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = runner.run(argv);
        EXPECT_EQ(result.status, 1) << message;
        EXPECT_EQ(onlyJSONLine(result.out)["message"], message);
        EXPECT_THAT(result.err, Not(HasSubstr("Extract app metadata"))) << message;
    }
    // An archive may carry a profile: it gets past the input checks to the import.
    const auto archive = runner.run({"release", (folder / "A.xcarchive").string(), "--non-interactive"});
    EXPECT_THAT(archive.out, Not(HasSubstr("requires an Xcode project")));
}

TEST(ReleaseFront, BetaWarnsOnStandardErrorWhileStandardOutputStaysJSON) {
    test::CommandRunner runner;
    const auto result = runner.run({"release", "/nonexistent/Demo.app", "--beta", "--format", "json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("warning: --beta is deprecated; use --channel beta instead.\n"));
    EXPECT_EQ(onlyJSONLine(result.out)["code"], "release_failed");
}

TEST(ReleaseFront, RefusesOptionTextThatIsNotUTF8) {
    test::CommandRunner runner;
    const auto result =
        runner.run({"release", "/w/Demo.app", "--release-notes", "caf\xe9", "--format", "json"});
    EXPECT_EQ(result.status, 1);
    const auto record = onlyJSONLine(result.out);
    EXPECT_EQ(record["code"], "invalid_argument");
    EXPECT_EQ(record["message"], "--release-notes is not valid UTF-8.");
}

TEST(ReleaseFront, SecretValuesNeverAppearInTheParsersErrors) {
    const std::string secret = "c2VjcmV0LWtleS12YWx1ZQ==";
    const std::vector<std::vector<std::string>> commandLines = {
        {"release", "--sparkle-private-key", secret, "--sparkle-private-key", secret},
        {"release", "--asc-api-key=" + secret, "--format", "xml"},
        {"release", "--s3-secret-access-key", secret, "--build-number", "0"},
        {"release", "a", "b", "--s3-secret-access-key", secret},
        // The parser quotes a refused value; the same text given as a secret is hidden there too.
        {"release", "--sparkle-private-key", secret, "--format", secret},
        {"release", "--no-watermark=" + secret, "--asc-api-key", secret},
        {"setup", "--sparkle-key", secret, "--hosting", secret},
        // A misspelt option is unknown to the parser, and so is whether its value is a secret.
        {"release", "--s3-secret-acess-key", secret},
        {"release", "--s3-secret-acess-key=" + secret, "--format", "json"},
        {"setup", "--sparkle-keys", secret},
    };
    test::CommandRunner runner;
    for (const auto& arguments : commandLines) {
        const auto result = runner.run(arguments);
        EXPECT_EQ(result.status, 64) << result.err;
        EXPECT_THAT(result.err + result.out, Not(HasSubstr(secret))) << result.err;
        EXPECT_THAT(result.err, HasSubstr("Error: "));
    }
}

TEST(ReleaseFront, TheLastWatermarkFlagWins) {
    const std::vector<std::pair<std::vector<std::string>, std::optional<bool>>> cases = {
        {{}, std::nullopt},
        {{"--watermark"}, true},
        {{"--no-watermark"}, false},
        {{"--watermark", "--no-watermark"}, false},
        {{"--no-watermark", "--watermark"}, true},
        {{"--watermark", "--no-watermark", "--watermark"}, true},
    };
    for (const auto& [flags, expected] : cases) {
        CLI::App app;
        ReleaseOptions options;
        options.configure(app);
        std::vector<std::string> argv(flags.rbegin(), flags.rend()); // CLI11 takes them last first
        app.parse(argv);
        options.finishParsing(app);
        EXPECT_EQ(options.watermark, expected) << testing::PrintToString(flags);
    }
}

TEST(ReleaseFront, WithoutAnInputTheRealProgramPrintsTheErrorAndItsHelpOrOneJSONRecord) {
    test::TempDir empty;
    fs::create_directories(empty / "App.xcworkspace");
    const std::string message = "No path provided and no .xcodeproj found in current directory";
    const auto text = test::runRelease({}, empty.path());
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(
        text.out.rfind(message + "\n\nOVERVIEW: Build, sign, notarize, and publish an app release\n", 0), 0u)
        << text.out;
    EXPECT_THAT(text.out, HasSubstr("USAGE: tarvo release"));
    EXPECT_THAT(text.out, HasSubstr("--sparkle-private-key"));

    const auto json = test::runRelease({"--format", "json"}, empty.path());
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.out, "{\"code\":\"missing_argument\",\"message\":\"" + message + "\"}\n");
    EXPECT_EQ(nlohmann::json::parse(json.out).dump(), json.out.substr(0, json.out.size() - 1));
    EXPECT_EQ(json.err, "Error: " + message + "\n");
}
