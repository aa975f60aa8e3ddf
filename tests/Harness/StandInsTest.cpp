/*
 * Tests the fake command-line tools that replace programs such as codesign and xcrun. A test
 * installs a tool with a list of scenarios, runs it as a child process, and the tool answers from
 * the scenario whose arguments match. Calls are logged with arguments, input, file modes and
 * working folder, and read back through calls().
 */
#include "support/ChildProcess.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace tarvo::test;
using testing::ElementsAre;

TEST(StandIns, LogsArgvAndInputAndAnswersTheMatchingScenario) {
    StandIns tools;
    tools.install("codesign", {
                                  {.whenArgs = {"--verify"}, .err = "valid on disk\n", .exitCode = 0},
                                  {.whenArgs = {"--sign"}, .out = "signed\n", .exitCode = 3},
                              });
    // Creating StandIns also points this variable at its folder, which lets a program that reads
    // it find the fakes.
    ASSERT_EQ(std::getenv("TARVO_DEVELOPER_TOOLS_DIR"), tools.dir().string());

    TempDir work;
    auto key = work.write("key.p8", "secret");
    ::chmod(key.c_str(), 0600);
    // The matching scenario is the second in the list, so the choice follows the arguments and not
    // the order of installation.
    auto signing = runChild({tools.toolPath("codesign").string(), "--sign", "Developer ID", key.string()},
                            {.input = "password\n"});
    EXPECT_EQ(signing.exitCode, 3);
    EXPECT_EQ(signing.out, "signed\n");

    auto verifying = runChild({tools.toolPath("codesign").string(), "--verify", "My App.app"});
    EXPECT_EQ(verifying.exitCode, 0);
    EXPECT_EQ(verifying.err, "valid on disk\n");

    auto calls = tools.calls("codesign");
    ASSERT_EQ(calls.size(), 2u);
    // The logged arguments leave out the tool's own path and keep "Developer ID" as one argument
    // despite the space.
    EXPECT_THAT(calls[0].argv, ElementsAre("--sign", "Developer ID", key.string()));
    EXPECT_EQ(calls[0].input, "password\n");
    // The mode is noted during the call, under the path given as an argument, so a test can check
    // how a key file was protected at that time.
    EXPECT_EQ(calls[0].modes.at(key.string()), "0o600");
    EXPECT_THAT(calls[1].argv, ElementsAre("--verify", "My App.app"));
    EXPECT_EQ(calls[1].input, "");
}

TEST(StandIns, RefusesACallWithoutAnswerAndLimitsAnswersByTimes) {
    StandIns tools;
    // Both scenarios match the same call. The first is used up after one answer, and then the
    // second, which has no limit, takes over.
    tools.install("xcrun", {
                               {.whenArgs = {"notarytool"}, .out = "first\n", .times = 1},
                               {.whenArgs = {"notarytool"}, .out = "later\n"},
                           });
    auto tool = tools.toolPath("xcrun").string();
    EXPECT_EQ(runChild({tool, "notarytool", "submit"}).out, "first\n");
    EXPECT_EQ(runChild({tool, "notarytool", "submit"}).out, "later\n");

    auto unexpected = runChild({tool, "stapler", "staple"});
    // 127 is also the shell's status for a command that was not found.
    EXPECT_EQ(unexpected.exitCode, 127);
    EXPECT_THAT(unexpected.err, testing::HasSubstr("no answer"));
    // The refused call is logged as well: two answered and one refused make three.
    EXPECT_EQ(tools.calls().size(), 3u);
}

TEST(StandIns, HonoursTheDelayAndWritesFiles) {
    StandIns tools;
    TempDir work;
    tools.install("hdiutil", {{.out = "created\n", .delaySeconds = 0.3, .files = {{"out/image.dmg", "DMG"}}}});
    // The clock starts before the child does, so start-up time counts too. Only the lower limit is
    // checked, which keeps a slow machine from failing the test.
    auto start = std::chrono::steady_clock::now();
    auto result = runChild({tools.toolPath("hdiutil").string(), "create"}, {.workingDirectory = work.path()});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(result.exitCode, 0);
    // The relative path is resolved in the child's working folder, and the "out" folder is not
    // made by the test.
    EXPECT_EQ(readFile(work / "out/image.dmg"), "DMG");
    EXPECT_EQ(tools.calls()[0].workingDirectory, work.path().string());
}
