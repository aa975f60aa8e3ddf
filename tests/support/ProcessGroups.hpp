#pragma once

// Checks that a killed child took its whole process group with it.

#include "support/TempDir.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace tarvo::test {

/// Makes orphaned members of a killed group come back to this process to be reaped, so that
/// "no process left in the group" can be checked without waiting for init.
inline bool adoptOrphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

/// True once every member of the group has ended (within five seconds); reaps members that were
/// handed to us.
inline bool groupIsGone(pid_t group) {
    for (int i = 0; i < 500; ++i) {
        while (::waitpid(-group, nullptr, WNOHANG) > 0) {
        }
        if (::kill(-group, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/// The process id a child wrote to `file`, waiting up to five seconds for the file.
inline pid_t readPid(const std::filesystem::path& file) {
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::stoi(readFile(file));
}

} // namespace tarvo::test
