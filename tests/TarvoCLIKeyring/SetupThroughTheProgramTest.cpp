#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::test;
namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string tarvoPath() { return (buildDir() / "bin" / "tarvo").string(); }

/// What `secret-tool search --all service SERVICE` prints on standard output.
std::string secretItems(const std::string& service) {
    return runChild({"secret-tool", "search", "--all", "service", service}).out;
}

/// The program on a pseudo-terminal, answered the way a person types: each answer only once its
/// question is on the screen, so that nothing typed ahead is echoed under the wrong settings.
class TerminalSession {
public:
    explicit TerminalSession(const std::vector<std::string>& argv) {
        pid_ = forkpty(&controller_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::setenv("TERM", "dumb", 1);
            ::execv(args[0], args.data());
            _exit(127);
        }
    }
    ~TerminalSession() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(controller_);
    }

    /// Waits (up to 30 s) until `text` has been shown; false when the program ended first.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen_.find(text, scanned_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(200))
                return false;
        }
        scanned_ = screen_.find(text, scanned_) + text.size();
        return true;
    }
    void type(const std::string& line) { (void)!::write(controller_, (line + "\n").data(), line.size() + 1); }
    /// Reads the rest (for up to 30 s) and waits for the exit status.
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && readSome(200)) {
        }
        if (running())
            ::kill(pid_, SIGKILL);
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    const std::string& screen() const { return screen_; }

private:
    bool readSome(int milliseconds) {
        pollfd descriptor{controller_, POLLIN, 0};
        if (::poll(&descriptor, 1, milliseconds) <= 0)
            return running(); // quiet, but maybe still at work
        char buffer[4096];
        const ssize_t got = ::read(controller_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        screen_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    bool running() {
        if (status_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        status_ = status;
        return false;
    }

    int controller_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string screen_;
    std::size_t scanned_ = 0;
};

} // namespace

TEST(SetupThroughTheProgram, SelfHostedSetupInAScriptStoresBothItemsAndRunsOnce) {
    TempDir dir;
    makeApp(dir, "Example.app");
    const std::vector<std::string> argv = {tarvoPath(),
                                           "setup",
                                           "Example.app",
                                           "--hosting",
                                           "s3",
                                           "--s3-bucket",
                                           "releases-bucket",
                                           "--s3-region",
                                           "us-east-1",
                                           "--s3-public-url",
                                           "https://cdn.test",
                                           "--s3-path-prefix",
                                           "releases",
                                           "--s3-access-key-id",
                                           "K",
                                           "--s3-secret-access-key",
                                           "S",
                                           "--generate-sparkle-key"};
    auto first = runChild(argv, {.workingDirectory = dir.path()});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_THAT(first.out, testing::ContainsRegex("SUFeedURL +https://cdn.test/releases/appcast.xml"));

    EXPECT_THAT(secretItems("tarvo.sparkle.com.example.Example"),
                HasSubstr("label = Private key for signing Sparkle updates (com.example.Example)"));
    EXPECT_THAT(secretItems("tarvo.s3.com.example.Example"),
                HasSubstr("label = AWS credentials for com.example.Example"));
    const auto key = MacKeyChainStore::shared().getSparklePrivateKey("com.example.Example");
    EXPECT_EQ(key.reveal().size(), 32u);

    auto second = runChild(argv, {.workingDirectory = dir.path()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.out, HasSubstr("App \"Example\" is already set up (S3-hosted)."));
    EXPECT_EQ(MacKeyChainStore::shared().getSparklePrivateKey("com.example.Example").reveal(), key.reveal());
}

TEST(SetupThroughTheProgram, AtATerminalTheSecretAccessKeyIsNeverShown) {
    TempDir dir;
    const fs::path app = makeApp(dir, "Example.app");
    TerminalSession session({tarvoPath(), "setup", app.string(), "--hosting", "s3", "--s3-bucket", "b",
                             "--s3-region", "us-east-1", "--s3-public-url", "https://cdn.test",
                             "--generate-sparkle-key"});
    ASSERT_TRUE(session.waitFor("Custom S3 endpoint URL")) << session.screen();
    session.type("");
    ASSERT_TRUE(session.waitFor("Path prefix for uploaded files")) << session.screen();
    session.type("");
    ASSERT_TRUE(session.waitFor("What is your S3 access key ID?")) << session.screen();
    session.type("visible-key-id");
    ASSERT_TRUE(session.waitFor("What is your S3 secret access key?")) << session.screen();
    session.type("hidden-secret-value");
    const int status = session.finish();

    EXPECT_EQ(status, 0) << session.screen();
    EXPECT_THAT(session.screen(), HasSubstr("visible-key-id"));
    EXPECT_THAT(session.screen(), Not(HasSubstr("hidden-secret-value")));
    EXPECT_THAT(session.screen(), HasSubstr("Setup complete!"));
    EXPECT_EQ(MacKeyChainStore::shared().getS3Credentials("com.example.Example").secretAccessKey.reveal(),
              "hidden-secret-value");
}
