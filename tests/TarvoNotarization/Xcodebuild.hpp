#pragma once

// Helpers for tests that run xcodebuild through the acting stand-in.

#include "support/ProcessGroups.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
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

/// Whether every member of the group led by the process noted in `pidFile` has ended.
inline bool groupEnded(const std::filesystem::path& pidFile) { return groupIsGone(readPid(pidFile)); }

/// Sets an environment variable for the rest of the test (each test has a process of its own).
inline void setEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

} // namespace tarvo::test
