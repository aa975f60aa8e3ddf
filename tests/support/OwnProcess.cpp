/*
 * Starts this same executable again with a filter that names just the current test. The new
 * process comes to the same function, finds a single test to run and gets false, so the body runs
 * there and the nesting ends after one level.
 */
#include "support/OwnProcess.hpp"

#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::test {

bool ranInOwnProcess() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() <= 1)
        return false;
    const testing::TestInfo& test = *unit.current_test_info();
    std::vector<std::string> argv;
    ChildOptions options;
    // A keyring session is started anew only outside one.
    if (std::getenv("TARVO_KEYRING_INNER") != nullptr) {
        // The script goes first in argv, so it becomes the program and the test binary its
        // argument.
        argv.push_back((testsDir() / "support" / "with-keyring").string());
        options.unsetEnvironment = {"TARVO_KEYRING_INNER", "DBUS_SESSION_BUS_ADDRESS",
                                    "GNOME_KEYRING_CONTROL"};
    }
    // Resolved here, since in the child /proc/self/exe would name whatever program the child is
    // running.
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back(std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name());
    const ChildResult result = runChild(argv, options);
    EXPECT_EQ(result.exitCode, 0) << "in a process of its own:\n" << result.out << result.err;
    return true;
}

} // namespace tarvo::test
