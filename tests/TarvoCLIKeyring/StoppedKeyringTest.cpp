// The real `tarvo` program with the session's keyring daemon stopped (SIGSTOP), as a keyring
// that hangs leaves it: every command that reads the keychain tells the wait after a second,
// gives up at its limit with a text that says why, and ends on the first SIGINT or SIGTERM.

#include "Platform/PreferencesSuite.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/KeyringDaemon.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <future>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

const std::vector<std::vector<std::string>> keychainCommands = {
    {"apps", "list"},
    {"releases", "list", "-b", "com.example.App"},
    {"export", "sparkle-key", "-b", "com.example.App"},
    {"logout"},
};

std::vector<std::string> argvOf(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::string named(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

struct StoppedKeyringRun : testing::Test {
    FakeService service;
    StoppedKeyringRun() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    }
};

} // namespace

TEST_F(StoppedKeyringRun, EveryKeychainCommandTellsTheWaitAndGivesUpAtItsLimit) {
    const StoppedKeyring stopped;
    std::vector<std::future<ChildResult>> runs;
    for (const auto& arguments : keychainCommands)
        runs.push_back(std::async(std::launch::async, [&arguments] {
            return runChild(argvOf(arguments), {.setEnvironment = {{"TARVO_KEYCHAIN_TIMEOUT", "2"}},
                                                .timeout = std::chrono::seconds(60)});
        }));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(named(keychainCommands[i]));
        const ChildResult result = runs[i].get();
        EXPECT_FALSE(result.signal) << "still waiting at the test's time-out:\n" << result.err;
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_THAT(result.err, HasSubstr("Waiting for the keychain to answer...\n"));
        EXPECT_THAT(result.out + result.err, HasSubstr("The keychain did not answer within 2.0 seconds"));
        // Nobody is told that nothing is stored, or that they are signed out.
        for (const char* wrong : {"No Sparkle signing key", "not logged in", "Not logged in", "logged out"})
            EXPECT_THAT(result.out + result.err, testing::Not(HasSubstr(wrong)));
    }
}

TEST_F(StoppedKeyringRun, TheFirstSignalEndsAWaitForTheKeychain) {
    const StoppedKeyring stopped;
    struct Run {
        std::vector<std::string> arguments;
        int signal;
    };
    std::vector<Run> rows;
    for (const auto& arguments : keychainCommands)
        for (int signal : {SIGINT, SIGTERM})
            rows.push_back({arguments, signal});
    std::vector<std::future<std::string>> runs;
    for (const Run& row : rows)
        runs.push_back(std::async(std::launch::async, [&row]() -> std::string {
            BackgroundChild child(argvOf(row.arguments),
                                  {.setEnvironment = {{"TARVO_KEYCHAIN_TIMEOUT", "600"}}});
            if (!child.waitForLine("Waiting for the keychain", std::chrono::seconds(20), true))
                return "the wait was not told";
            child.signal(row.signal);
            const std::optional<ChildResult> ended = child.wait(std::chrono::seconds(20));
            if (!ended)
                return "still running after the signal";
            if (ended->signal != row.signal)
                return "ended with " + std::to_string(ended->exitCode.value_or(-1)) + "/" +
                       std::to_string(ended->signal.value_or(0)) + ":\n" + ended->err;
            return "ended by the signal";
        }));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(named(rows[i].arguments) + " and signal " + std::to_string(rows[i].signal));
        EXPECT_EQ(runs[i].get(), "ended by the signal");
    }
}
