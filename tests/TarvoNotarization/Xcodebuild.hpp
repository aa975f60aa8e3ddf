#pragma once

// Helpers for tests that run xcodebuild through the acting stand-in.

#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tarvo::test {

/// An xcodebuild answer that performs `steps` (see tests/stand-ins/acting-stand-in) and exits.
inline StandInAnswer scriptedAnswer(nlohmann::json steps, int exitCode = 0,
                                    std::optional<int> times = std::nullopt) {
    StandInAnswer answer{.exitCode = exitCode, .times = times};
    answer.extra = {{"action", "steps"}, {"steps", std::move(steps)}};
    return answer;
}

/// Steps that leave a sleeping member in the group, note the leader in `pidFile` and hang.
inline nlohmann::json hangingSteps(const std::filesystem::path& pidFile) {
    return nlohmann::json::array({{{"sleeper", true}}, {{"pidFile", pidFile.string()}}, {{"hang", true}}});
}

/// Makes orphans of a killed group come back to this process, so that their end can be seen.
inline void adoptOrphans() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

/// Waits up to five seconds for every member of the group led by the pid in `pidFile` to end.
inline bool groupEnded(const std::filesystem::path& pidFile) {
    if (!std::filesystem::exists(pidFile))
        return false;
    const pid_t group = std::stoi(readFile(pidFile));
    for (int i = 0; i < 500; ++i) {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        if (::kill(-group, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/// Sets an environment variable for the rest of the test (each test has a process of its own).
inline void setEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

} // namespace tarvo::test
