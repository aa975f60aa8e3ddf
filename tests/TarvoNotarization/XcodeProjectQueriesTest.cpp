#include "TarvoNotarization/XcodeArchiveService.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "Platform/Log.hpp"
#include "TarvoNotarization/Scenarios.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"
#include "TarvoNotarization/Xcodebuild.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::StandIns;
using testing::ElementsAre;
using Kind = XcodeArchiveError::Kind;

// The framework stands before the application, so an answer of com.example.foo shows that the
// target was chosen by its product type and not by its position.
const std::string buildSettings = R"([
  {"target": "Kit", "buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "com.example.kit",
                                      "PRODUCT_TYPE": "com.apple.product-type.framework"}},
  {"target": "Foo", "buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "com.example.foo",
                                      "PRODUCT_TYPE": "com.apple.product-type.application"}}
])";

class XcodeProjectQueriesTest : public testing::Test {
protected:
    // Recorded calls add up across installs: the first test installs twice and then reads four
    // calls.
    StandIns tools;
    test::TempDir dir;
    // Writing the inner file creates the .xcodeproj folder, and parent_path() gives that folder,
    // which is what the queries take. Both paths are built from dir, so dir has to be declared
    // above them: members are initialised in declaration order.
    std::filesystem::path project = dir.write("Foo.xcodeproj/project.pbxproj", "").parent_path();
    std::filesystem::path workspace = dir.write("Foo.xcworkspace/contents.xcworkspacedata", "").parent_path();

    // Runs the query and returns the error it throws, so that a test can check kind, message and
    // full text of one error. Any other exception type passes through and ends the test.
    template <class Query> XcodeArchiveError failure(Query&& query) {
        try {
            query();
        } catch (const XcodeArchiveError& error) {
            return error;
        }
        // ADD_FAILURE rather than FAIL, because FAIL returns without a value and cannot be used
        // here. The error returned next is only a filler; the test has already failed by then,
        // even if it expects that same kind.
        ADD_FAILURE() << "no XcodeArchiveError";
        return XcodeArchiveError::noSchemesFound();
    }
};

TEST_F(XcodeProjectQueriesTest, AsksXcodebuildWithTheProjectOrWorkspaceOption) {
    // The answer is picked by argument, so both queries can run against one install.
    tools.install("xcodebuild", {{.whenArgs = {"-showBuildSettings"}, .out = buildSettings},
                                 {.whenArgs = {"-list"}, .out = R"({"project": {"schemes": ["Foo"]}})"}});
    EXPECT_EQ(XcodeArchiveService::bundleIdentifier(project, ProjectType::project, "Foo"), "com.example.foo");
    EXPECT_THAT(XcodeArchiveService::listSchemes(project, ProjectType::project), ElementsAre("Foo"));
    // Set only after the first two calls, which therefore show that the option is absent while the
    // variable is unset. The space in the value shows that the folder arrives as one argument.
    test::setEnvironment("TARVO_CLONED_SOURCE_PACKAGES_DIR", "/work/spm packages");
    // The identifier is of no interest here, only the recorded command line with the workspace
    // option and a scheme name that contains a space.
    XcodeArchiveService::bundleIdentifier(workspace, ProjectType::workspace, "Foo Mac");
    // An empty list under the right container is a valid result and not the noSchemesFound error,
    // which is kept for output without a usable list.
    tools.install("xcodebuild", {{.out = R"({"workspace": {"schemes": []}})"}});
    EXPECT_THAT(XcodeArchiveService::listSchemes(workspace, ProjectType::workspace), testing::IsEmpty());

    const auto calls = tools.calls("xcodebuild");
    // Must stop the test on a mismatch, since the lines below index up to calls[3].
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_THAT(calls[0].argv, ElementsAre("-project", project.string(), "-scheme", "Foo", "archive",
                                           "-showBuildSettings", "-json"));
    EXPECT_THAT(calls[1].argv, ElementsAre("-list", "-json", "-project", project.string()));
    EXPECT_THAT(calls[2].argv, ElementsAre("-workspace", workspace.string(), "-scheme", "Foo Mac", "archive",
                                           "-showBuildSettings", "-json", "-clonedSourcePackagesDirPath",
                                           "/work/spm packages"));
    // The scheme listing never takes the cloned packages folder.
    EXPECT_THAT(calls[3].argv, ElementsAre("-list", "-json", "-workspace", workspace.string()));
}

TEST_F(XcodeProjectQueriesTest, MissingProjectFailsBeforeXcodebuildRuns) {
    tools.install("xcodebuild", {{.out = buildSettings}});
    const auto gone = dir / "Gone.xcodeproj";
    for (const auto& error :
         {failure([&] { XcodeArchiveService::bundleIdentifier(gone, ProjectType::project, "Foo"); }),
          failure([&] { XcodeArchiveService::listSchemes(gone, ProjectType::project); })}) {
        EXPECT_EQ(error.kind(), Kind::projectNotFound);
        EXPECT_EQ(std::string(error.what()), "Project not found at " + gone.string());
    }
    EXPECT_TRUE(tools.calls().empty());
}

TEST_F(XcodeProjectQueriesTest, FailingXcodebuildIsReportedWithItsErrorOutputFirst) {
    // Each case gives a name, standard output, error output and the expected message. The two
    // texts are joined by a line break only when both have content: "err text" and "out text"
    // become "err text\nout text". An output that was not collected (nullopt) and an empty one
    // both leave the message empty, and then each query puts in a fallback text of its own.
    const test::MessageCase cases[] = {
        {"both", "out text", "err text", "err text\nout text"},
        {"stdout only", "error on stdout", "", "error on stdout"},
        {"stderr only", "", "error on stderr", "error on stderr"},
        {"neither collected", std::nullopt, std::nullopt, ""},
        {"both empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools.install("xcodebuild", {test::failingAnswer(c)}, "acting-stand-in");
        const auto settings =
            failure([&] { XcodeArchiveService::bundleIdentifier(project, ProjectType::project, "Foo"); });
        EXPECT_EQ(settings.kind(), Kind::failedToReadBuildSettings);
        // message() is the bare text, while what() below carries the prefix that belongs to the
        // kind, such as "Failed to parse schemes: ".
        EXPECT_EQ(settings.message(), c.message.empty() ? "xcodebuild -showBuildSettings failed" : c.message);
        const auto schemes =
            failure([&] { XcodeArchiveService::listSchemes(project, ProjectType::project); });
        EXPECT_EQ(schemes.kind(), Kind::failedToParseSchemes);
        EXPECT_EQ(std::string(schemes.what()),
                  "Failed to parse schemes: " + (c.message.empty() ? "Failed to list schemes" : c.message));
    }
}

TEST_F(XcodeProjectQueriesTest, OutputWithoutTheExpectedJsonGivesTheQuerysError) {
    // Valid JSON whose settings lack the identifier. The error names the scheme that was asked
    // for.
    tools.install("xcodebuild", {{.out = "[{\"buildSettings\": {}}]"}});
    const auto settings =
        failure([&] { XcodeArchiveService::bundleIdentifier(project, ProjectType::project, "Foo"); });
    EXPECT_EQ(
        std::string(settings.what()),
        "Failed to read build settings: No PRODUCT_BUNDLE_IDENTIFIER in build settings for scheme 'Foo'");
    // Output that is not UTF-8 is not collected: there are no schemes to read.
    tools.install("xcodebuild", {test::uncollectedAnswer({}, 0)}, "acting-stand-in");
    EXPECT_EQ(failure([&] { XcodeArchiveService::listSchemes(project, ProjectType::project); }).kind(),
              Kind::noSchemesFound);
    // Text that was collected but is not JSON is a parse failure, unlike the uncollected output
    // before it, which counts as having no schemes.
    tools.install("xcodebuild", {{.out = "not json"}});
    EXPECT_EQ(failure([&] { XcodeArchiveService::listSchemes(project, ProjectType::project); }).message(),
              "Invalid JSON");
}

// The first entry with a text identifier and the application type wins; without one, the first
// entry with a text identifier is taken. A product type of 1 is no match, so "b" is chosen over
// the earlier "a". Entries that lack usable settings are skipped, but an array element that is no
// object spoils the whole output: the 3 after a usable "a" gives nullopt.
TEST(XcodeProjectQueries, ParsesTheBundleIdentifierOfTheApplicationTarget) {
    const struct {
        const char* name;
        std::string output;
        std::optional<std::string> identifier;
    } cases[] = {
        {"application after a framework", buildSettings, "com.example.foo"},
        {"no application: the first target",
         R"([{"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "com.example.kit"}},
             {"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "com.example.tool", "PRODUCT_TYPE": "tool"}}])",
         "com.example.kit"},
        {"entries without settings or a text identifier are skipped",
         R"([{"target": "A"}, {"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": 7}},
             {"buildSettings": "x"}, {"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "com.example.c"}}])",
         "com.example.c"},
        {"application type that is not a text", R"([{"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "a",
             "PRODUCT_TYPE": 1}}, {"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "b",
             "PRODUCT_TYPE": "com.apple.product-type.application"}}])",
         "b"},
        {"no candidates", R"([{"buildSettings": {}}])", std::nullopt},
        {"an element that is no object", R"([{"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "a"}}, 3])",
         std::nullopt},
        {"an object at the top", R"({"buildSettings": {"PRODUCT_BUNDLE_IDENTIFIER": "a"}})", std::nullopt},
        {"not JSON", "Command line invocation:", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XcodeArchiveService::parseBundleIdentifier(c.output), c.identifier) << c.name;
}

// Duplicates are kept, and capitals sort before small letters, because "A" has the lower code
// point: "beta", "Alpha", "alpha", "beta" becomes "Alpha", "alpha", "beta", "beta".
TEST(XcodeProjectQueries, ParsesAndSortsSchemesOfTheRightContainer) {
    EXPECT_THAT(XcodeArchiveService::parseSchemes(
                    R"({"project": {"schemes": ["beta", "Alpha", "alpha", "beta"]}})", ProjectType::project),
                ElementsAre("Alpha", "alpha", "beta", "beta"));
    // A composed and a decomposed "é" sort alike, both after "z" (by code point, no locale).
    EXPECT_THAT(
        XcodeArchiveService::parseSchemes(
            "{\"workspace\": {\"schemes\": [\"e\\u0301x\", \"z\", \"\\u00e9a\"]}}", ProjectType::workspace),
        ElementsAre("z", "\u00e9a", "e\u0301x"));

    // Two kinds of failure are told apart. A well-formed object without a usable list for the
    // requested container gives noSchemesFound and no message. Broken JSON, an array at the top or
    // bytes that are not UTF-8 give failedToParseSchemes with a reason. One scheme that is not
    // text rejects the whole list, where the build settings parser would skip a bad identifier.
    const struct {
        const char* name;
        std::string output;
        ProjectType type;
        Kind kind;
        std::string message;
    } failures[] = {
        {"other container", R"({"workspace": {"schemes": ["A"]}})", ProjectType::project,
         Kind::noSchemesFound, ""},
        {"no schemes member", R"({"project": {"targets": ["A"]}})", ProjectType::project,
         Kind::noSchemesFound, ""},
        {"a scheme that is no text", R"({"project": {"schemes": ["A", 1]}})", ProjectType::project,
         Kind::noSchemesFound, ""},
        {"container no object", R"({"project": ["A"]})", ProjectType::project, Kind::noSchemesFound, ""},
        {"array at the top", R"([{"project": {"schemes": ["A"]}}])", ProjectType::project,
         Kind::failedToParseSchemes, "Invalid JSON"},
        {"broken JSON", R"({"project": )", ProjectType::project, Kind::failedToParseSchemes, "Invalid JSON"},
        {"not UTF-8", "{\"project\": {\"schemes\": [\"\xff\"]}}", ProjectType::project,
         Kind::failedToParseSchemes, "Invalid output encoding"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        try {
            XcodeArchiveService::parseSchemes(c.output, c.type);
            // Reached only when nothing was thrown; without it a case that parses would pass
            // unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const XcodeArchiveError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST_F(XcodeProjectQueriesTest, HungQueryIsKilledWithItsGroupAndTriedOnceMore) {
    ASSERT_TRUE(test::adoptOrphans());
    test::setEnvironment("TARVO_XCODEBUILD_QUERY_TIMEOUT", "3");
    const auto pidFile = dir / "first.pid";
    // The last argument limits the hanging answer to one use, so the second run of xcodebuild gets
    // the good settings and the query succeeds.
    test::StandInAnswer answer = test::scriptedAnswer(test::hangingSteps(pidFile), 0, 1);
    tools.install("xcodebuild", {answer, {.out = buildSettings}}, "acting-stand-in");
    std::vector<std::string> errors;
    // Keeps only errors of the "notarize" category, so other log lines cannot disturb the exact
    // comparison below.
    Log::setSink([&](std::string_view category, std::string_view level, std::string_view message) {
        if (category == "notarize" && level == "error")
            errors.emplace_back(message);
    });

    EXPECT_EQ(XcodeArchiveService::bundleIdentifier(project, ProjectType::project, "Foo"), "com.example.foo");
    // The sink holds a reference to the local errors vector, so it is removed before that vector
    // goes out of scope.
    Log::setSink({});
    // The hanging steps also leave a sleeping process in the group. Killing the leader alone would
    // leave that one running and fail here.
    EXPECT_TRUE(test::groupEnded(pidFile));
    EXPECT_EQ(tools.calls("xcodebuild").size(), 2u);
    EXPECT_THAT(errors,
                ElementsAre("tarvo: xcodebuild did not exit within 3.0 seconds and was killed. Raise "
                            "TARVO_XCODEBUILD_QUERY_TIMEOUT (seconds) if this machine is legitimately slow. "
                            "Retrying the query once."));
}

// This answer has no limit on its uses, so the retry hangs as well. The error then carries the
// time-out text without the sentence about retrying, and exactly two runs are recorded.
TEST_F(XcodeProjectQueriesTest, SecondTimeOutFailsTheQuery) {
    ASSERT_TRUE(test::adoptOrphans());
    // The explicit plus sign is accepted and read as one second.
    test::setEnvironment("TARVO_XCODEBUILD_QUERY_TIMEOUT", "+1");
    const auto pidFile = dir / "second.pid";
    tools.install("xcodebuild", {test::scriptedAnswer(test::hangingSteps(pidFile))}, "acting-stand-in");
    const std::string timedOut =
        "Failed to run xcodebuild: xcodebuild did not exit within 1.0 seconds and was "
        "killed. Raise TARVO_XCODEBUILD_QUERY_TIMEOUT (seconds) if this machine is "
        "legitimately slow.";
    const auto error = failure([&] { XcodeArchiveService::listSchemes(project, ProjectType::project); });
    EXPECT_EQ(error.kind(), Kind::failedToParseSchemes);
    EXPECT_EQ(std::string(error.what()), "Failed to parse schemes: " + timedOut);
    EXPECT_TRUE(test::groupEnded(pidFile));
    EXPECT_EQ(tools.calls("xcodebuild").size(), 2u);

    // Zero is taken as a real limit that has run out at once, not as "no limit" and not as a
    // reason to use the default.
    test::setEnvironment("TARVO_XCODEBUILD_QUERY_TIMEOUT", "0");
    tools.install("xcodebuild", {test::scriptedAnswer(test::hangingSteps(dir / "third.pid"))},
                  "acting-stand-in");
    EXPECT_EQ(
        std::string(failure([&] {
                        XcodeArchiveService::bundleIdentifier(project, ProjectType::project, "Foo");
                    }).what()),
        "Failed to read build settings: Failed to run xcodebuild: xcodebuild did not exit within 0.0 seconds "
        "and was killed. Raise TARVO_XCODEBUILD_QUERY_TIMEOUT (seconds) if this machine is legitimately "
        "slow.");
}

// The whole text must be one decimal integer with at most one sign; anything else gives the
// fallback of 600. So "-5" is read as -5, while "9s", "1.5" and " 900" give 600. A number outside
// long long is not clamped: 9223372036854775807 is kept, and one more falls back.
TEST(EnvironmentDuration, ReadsWholeSignedSecondsOrFallsBack) {
    const struct {
        const char* value; // nullptr: unset
        long long seconds;
    } cases[] = {
        {nullptr, 600},
        {"", 600},
        {"900", 900},
        {"+30", 30},
        {"0", 0},
        {"-5", -5},
        {"9s", 600},
        {"1.5", 600},
        {" 900", 600},
        {"900 ", 600},
        {"+", 600},
        {"--5", 600},
        {"0x10", 600},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 600},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"-9223372036854775809", 600},
    };
    for (const auto& c : cases) {
        // The variable outlives each round, so the unset case has to remove it explicitly.
        if (c.value)
            ::setenv("TARVO_TEST_SECONDS", c.value, 1);
        else
            ::unsetenv("TARVO_TEST_SECONDS");
        EXPECT_EQ(environmentSeconds("TARVO_TEST_SECONDS", std::chrono::seconds(600)).count(), c.seconds)
            << (c.value ? c.value : "unset");
    }
    // One decimal is always shown, and very large values switch to an exponent: 100000000000000000
    // becomes "1.0e+17 seconds".
    EXPECT_EQ(secondsText(std::chrono::seconds(60)), "60.0 seconds");
    EXPECT_EQ(secondsText(std::chrono::seconds(-5)), "-5.0 seconds");
    EXPECT_EQ(secondsText(std::chrono::seconds(100000000000000000)), "1.0e+17 seconds");
    // A huge setting means "never", without overflowing the clock.
    EXPECT_GT(clockDuration(std::chrono::seconds::max()), std::chrono::hours(24 * 365 * 50));
    // The same holds at the negative end. A 64-bit count of nanoseconds spans about 292 years each
    // way, so a result past 50 years shows that the conversion did not wrap round.
    EXPECT_LT(clockDuration(std::chrono::seconds::min()), -std::chrono::hours(24 * 365 * 50));
}

} // namespace
} // namespace tarvo
