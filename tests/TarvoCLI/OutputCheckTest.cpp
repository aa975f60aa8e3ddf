// A run whose standard output cannot be written (a full disk, a closed pipe) fails with a message
// on standard error, whichever command printed.

#include "ReleaseFixtures.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <cerrno>
#include <gmock/gmock.h>
#include <streambuf>

namespace tarvo::test {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::string lostOutput = "Error: The output could not be written: No space left on device.";

/// Standard output on a full disk: every write fails, as write(2) fails with ENOSPC.
struct FullDisk : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

const std::string bundleId = "com.example.output";

void storeApp() {
    LocalApp app = LocalApp::mock();
    app.bundleIdentifier = bundleId;
    CommandEnvironment::defaultSettings()->set(std::vector<LocalApp>{app}, LocalAppRepository::storageKey);
}

TEST(OutputCheck, EveryCommandThatPrintsFailsWhenItsOutputIsLost) {
    storeApp();
    ServiceBackedRunner runner;
    runner.service.addApp(runner.user.id, "Served", "com.example.served");
    runner.environment.storedAppKey = [](const std::string&) {
        return std::optional(SecretBytes(std::vector<std::uint8_t>(32, 7)));
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"help", "release"},
        {"config"},
        {"status"},
        {"whoami"},
        {"apps", "list"},
        {"releases", "list", "-b", "com.example.served"},
        {"config", "show", "-b", bundleId},
        {"config", "set", "s3", "appcast-path", "feed.xml", "-b", bundleId},
        {"export", "sparkle-key", "-b", bundleId},
    };
    FullDisk full;
    std::ostream lost(&full);
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : ""));
        // Written, the same run succeeds: the failure below is the output's alone.
        runner.environment.streams.output = &runner.output;
        runner.environment.streams.outputFailure = nullptr;
        const auto written = runner.run(command);
        ASSERT_EQ(written.status, 0) << written.err;
        ASSERT_FALSE(written.out.empty());
        EXPECT_THAT(written.err, Not(HasSubstr("could not be written")));

        lost.clear();
        runner.environment.streams.output = &lost;
        runner.environment.streams.outputFailure = [] { return ENOSPC; };
        const auto result = runner.run(command);
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr(lostOutput));
    }
    // A run that already failed keeps its own status and still says the output was lost.
    const auto failed = runner.run({"release", "/nonexistent/Demo.app", "--format", "json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.err, HasSubstr(lostOutput));
    runner.environment.streams.output = &runner.output;
}

TEST(OutputCheck, TheProgramOnAFullDiskEndsNonZeroAndSaysSo) {
    storeApp();
    // What the program writes to its real standard output, with that output on /dev/full.
    auto onFullDisk = [](std::vector<std::string> arguments) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                         (buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChild(argv, {.unsetEnvironment = {"TARVO_TOKEN"}});
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"--help"}, {"status"}, {"config", "show", "-b", bundleId}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        const ChildResult result = onFullDisk(command);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr(lostOutput));
    }
}

} // namespace
} // namespace tarvo::test
