/*
 * Runs short commands inside the with-keyring wrapper and checks that afterwards no process and no
 * folder of that session remains. Each script prints its session root, which the test uses to
 * search /proc for processes carrying it in their environment. This finds a daemon even after it
 * has left the wrapper's process tree. It relies on Linux's /proc and on bash and secret-tool.
 */
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tarvo::test;

namespace {

// Processes whose environment carries the keyring session's mark: what it started, wherever the
// process tree has put them since.
std::vector<int> processesMarkedWith(const std::string& root) {
    const std::string mark = "TARVO_KEYRING_ROOT=" + root;
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only entries named entirely in digits are processes, which also gives std::stoi below a
        // number to read.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end during the scan or belong to another user. The read then yields an
        // empty string and the entry is passed over.
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        std::string environment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (size_t start = 0; start < environment.size();) {
            size_t end = environment.find('\0', start);
            if (end == std::string::npos)
                end = environment.size();
            // Entries are separated by zero bytes and compared whole, so root /tmp/a does not
            // match a process marked with /tmp/ab.
            if (environment.compare(start, end - start, mark) == 0) {
                found.push_back(std::stoi(name));
                break;
            }
            start = end + 1;
        }
    }
    return found;
}

} // namespace

// The keyring daemon detaches itself; a command that ends before it has settled must not leave
// it running for good.
TEST(KeyringSession, LeavesNoDaemonBehindWhateverTheCommandDoes) {
    const std::string keyring = (testsDir() / "support" / "with-keyring").string();
    struct Case {
        const char* name;
        std::string script;
        int status;
    };
    const std::vector<Case> cases = {
        {"quick", "echo \"$TARVO_KEYRING_ROOT\"", 0},
        {"quick and failed", "echo \"$TARVO_KEYRING_ROOT\"; exit 3", 3},
        {"slow, using the keyring",
         "echo \"$TARVO_KEYRING_ROOT\"; printf pw | secret-tool store --label=t service test && "
         "secret-tool lookup service test >/dev/null && sleep 1",
         0},
    };
    for (const auto& each : cases) {
        // Whether a daemon has settled when the command ends is a matter of timing, so repeats
        // give a leak more chances to show.
        for (int round = 0; round < 3; ++round) {
            auto result = runChild({keyring, "bash", "-c", each.script});
            EXPECT_EQ(result.exitCode, each.status) << each.name << ": " << result.err;
            const auto root = result.out.substr(0, result.out.find('\n'));
            // An empty root would make the searches below look for the wrong thing and prove
            // nothing.
            ASSERT_FALSE(root.empty()) << each.name;
            EXPECT_THAT(processesMarkedWith(root), testing::IsEmpty()) << each.name << ", round " << round;
            EXPECT_FALSE(std::filesystem::exists(root)) << each.name;
        }
    }
}
