#pragma once

#include "TarvoCLI/Support/CommandEnvironment.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace tarvo::test {

/// Runs `tarvo` in-process against string streams: the input is what a user would type, the
/// output and error are read back afterwards. Nothing is a terminal.
struct CommandRunner {
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream error;
    CommandEnvironment environment;
    std::vector<std::string> openedUrls;

    CommandRunner();

    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    Result run(const std::vector<std::string>& arguments, const std::string& typed = {});
};

} // namespace tarvo::test
