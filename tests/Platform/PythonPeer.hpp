#pragma once

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace tarvo::test {

/// Runs python3 (the system's own when there is one) with the arguments and returns its
/// standard output; a failed run fails the test that asked.
inline std::string runPython(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result = runChild(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

} // namespace tarvo::test
