// Entry point of every test executable. Each test gets a home of its own (HOME and the XDG
// folders), made fresh before its fixture is built, and under with-keyring an emptied private
// keyring: nothing reaches the real home, preferences or keychain, and no test sees the settings
// or keys another one left behind, whether ctest runs each test in a process of its own or the
// executable runs them all in one.

#include "support/ChildProcess.hpp"

#include <gmock/gmock.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::filesystem::path makePrivateRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-home-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return buffer.data();
}

void useHome(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / ".local/share");
    std::filesystem::create_directories(home / ".cache");
    // The desktop application's single-instance socket lives in the runtime folder: each test
    // has its own, so two tests never meet each other's running application.
    std::filesystem::create_directories(home / ".runtime");
    std::filesystem::permissions(home / ".runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / ".runtime").c_str(), 1);
}

/// Under with-keyring the whole executable shares one private keyring: empty it of the
/// program's items (generic passwords) so that no test sees another's keys.
void emptyPrivateKeyring() {
    if (std::getenv("TARVO_KEYRING_INNER") == nullptr)
        return;
    // Exit status 1 with nothing said is "no such items".
    auto result = tarvo::test::runChild({"secret-tool", "clear", "class", "genp"});
    if (result.exitCode != 0 && !result.err.empty())
        std::fprintf(stderr, "secret-tool clear failed: %s", result.err.c_str());
}

/// Makes the process environment `values` again, after a test changed variables of its own.
void restoreEnvironment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : tarvo::test::currentEnvironment())
        if (!values.count(name))
            ::unsetenv(name.c_str());
    for (const auto& [name, value] : values)
        ::setenv(name.c_str(), value.c_str(), 1);
}

/// Moves HOME and the XDG folders to a new folder before each test starts (before its fixture
/// exists, so fixtures that write settings write them into the new home), and starts each test
/// with an empty private keyring.
class HomePerTest : public testing::EmptyTestEventListener {
public:
    explicit HomePerTest(std::filesystem::path root) : root_(std::move(root)) {}

    void OnTestStart(const testing::TestInfo&) override {
        useHome(root_ / ("home-" + std::to_string(++count_)));
        emptyPrivateKeyring();
        environment_ = tarvo::test::currentEnvironment();
    }
    /// What a test set or unset in the environment (TARVO_LOG, the D-Bus address...) ends with it.
    void OnTestEnd(const testing::TestInfo&) override { restoreEnvironment(environment_); }

private:
    std::filesystem::path root_;
    int count_ = 0;
    std::map<std::string, std::string> environment_;
};

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path root = makePrivateRoot();
    const std::filesystem::path tmp = root / "tmp";
    useHome(root / "home");
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // Settings of the developer's own shell must not change what a test sees.
    for (const char* name :
         {"TARVO_TOKEN", "TARVO_DEVELOPER_TOOLS_DIR", "TARVO_LOG", "CI", "SPARKLE_PRIVATE_KEY",
          "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "ASC_API_KEY_ID", "ASC_API_ISSUER", "ASC_API_KEY",
          "TARVO_PROVISIONING_PROFILE", "ARCHIVE_PATH", "NO_COLOR"})
        ::unsetenv(name);

    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest(root));
    int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
