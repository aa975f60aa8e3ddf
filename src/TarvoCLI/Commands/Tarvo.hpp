#pragma once

#include <string>
#include <vector>

namespace tarvo {

struct CommandEnvironment;

/// The root command `tarvo`: builds the command tree, parses the arguments, runs the chosen
/// command and turns the outcome into the exit status (0 success, help and version; 64 usage
/// errors; 1 failures).
class Tarvo {
public:
    static constexpr int usageErrorStatus = 64;

    /// `arguments` without the program name.
    static int main(const std::vector<std::string>& arguments, CommandEnvironment& environment);
};

} // namespace tarvo
