// The real `tarvo` program with the session's keyring daemon stopped (SIGSTOP), as a keyring
// that hangs leaves it: every command that reads the keychain tells the wait after a second,
// gives up at its limit with a text that says why, and ends on the first SIGINT or SIGTERM.

#include "../TarvoCLI/ReleaseFixtures.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/KeyringDaemon.hpp"
#include "support/TempDir.hpp"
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

namespace {

/// Runs each command with the keyring stopped (the caller stops it) and signals it, once with
/// SIGINT and once with SIGTERM, when it tells its wait; each row says how the run ended.
void expectTheFirstSignalEndsEach(const std::vector<std::vector<std::string>>& commands) {
    struct Run {
        std::vector<std::string> arguments;
        int signal;
    };
    std::vector<Run> rows;
    for (const auto& arguments : commands)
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

} // namespace

TEST_F(StoppedKeyringRun, TheFirstSignalEndsAWaitForTheKeychain) {
    const StoppedKeyring stopped;
    expectTheFirstSignalEndsEach(keychainCommands);
}

namespace {

/// How often `text` occurs in `output`.
std::size_t occurrences(const std::string& output, const std::string& text) {
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

/// A signed-in user with a self-hosted app whose keys are all in the keychain, and that app's
/// bundle: every read a command makes finds something, so each goes on to its next read.
struct SignedInStoppedKeyringRun : StoppedKeyringRun {
    TempDir dir;
    FakeService::Account user = service.addUser("ada@example.com", "analytical-engine", "Ada");

    SignedInStoppedKeyringRun() {
        const ChildResult login =
            runChild(argvOf({"login"}), {.input = "ada@example.com\nanalytical-engine\n"});
        EXPECT_EQ(login.exitCode, 0) << login.out << login.err;
        LocalApp app = LocalApp::mock();
        app.id = Uuid::random();
        app.name = "Demo";
        app.bundleIdentifier = "com.example.demo";
        UserDefaultsStorageController settings{std::string(PreferencesSuite::sharedSuiteName)};
        settings.set(std::vector<LocalApp>{app}, LocalAppRepository::storageKey);
        MacKeyChainStore::shared().setS3Credentials({"AKIADEMO", SecretText("demo-secret")},
                                                    app.bundleIdentifier);
        MacKeyChainStore::shared().setSparklePrivateKey(SecretBytes(std::vector<std::uint8_t>(32, 7)),
                                                        std::vector<std::uint8_t>(32, 9),
                                                        app.bundleIdentifier);
        makeReleaseApp(dir, "Demo.app");
        // And an app not set up yet, for setup to go as far as the keychain.
        makeReleaseApp(dir, "Other.app", "Other");
        std::string plist = readFile(dir / "Other.app/Contents/Info.plist");
        plist.replace(plist.find("com.example.demo"), 16, "com.example.other");
        dir.write("Other.app/Contents/Info.plist", plist);
    }

    /// The commands that read the keychain in this state, several more than once (whoami reads
    /// only the settings' copy of the user).
    std::vector<std::vector<std::string>> keychainReaders() const {
        return {
            {"apps", "list"},
            {"releases", "list", "-b", "com.example.demo"},
            {"export", "sparkle-key", "-b", "com.example.demo"},
            {"logout"},
            {"status"},
            {"config", "show", "-b", "com.example.demo"},
            {"release", (dir / "Demo.app").string(), "--skip-notarization"},
            {"setup", (dir / "Other.app").string()},
        };
    }
};

} // namespace

TEST_F(SignedInStoppedKeyringRun, ACommandThatReadsTheKeychainOftenWaitsOneLimit) {
    // Each read waiting its own limit would hold a command for a multiple of it; the output
    // counts the waits: each is told once and each gives up with the text once.
    const std::vector<std::vector<std::string>> commands = keychainReaders();
    const StoppedKeyring stopped;
    std::vector<std::future<ChildResult>> runs;
    for (const auto& arguments : commands)
        runs.push_back(std::async(std::launch::async, [&arguments] {
            return runChild(argvOf(arguments), {.setEnvironment = {{"TARVO_KEYCHAIN_TIMEOUT", "2"}},
                                                .timeout = std::chrono::seconds(60)});
        }));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(named(commands[i]));
        const ChildResult result = runs[i].get();
        const std::string output = result.out + result.err;
        EXPECT_FALSE(result.signal) << "still waiting at the test's time-out:\n" << output;
        EXPECT_EQ(occurrences(output, "Waiting for the keychain to answer..."), 1u) << output;
        EXPECT_EQ(occurrences(output, "The keychain did not answer within 2.0 seconds"), 1u) << output;
        EXPECT_NE(result.exitCode, 0) << output;
    }
}

TEST_F(SignedInStoppedKeyringRun, TheFirstSignalEndsACommandThatReadsTheKeychainOften) {
    const StoppedKeyring stopped;
    expectTheFirstSignalEndsEach(keychainReaders());
}
