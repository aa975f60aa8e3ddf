#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

/// A program run on a pseudo-terminal of its own (standard input, output and error), as a
/// person at a terminal would run it: the test reads what it shows and types answers.
class PseudoTerminal {
public:
    PseudoTerminal(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& setEnvironment = {},
                   const std::optional<std::filesystem::path>& workingDirectory = std::nullopt);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    /// Waits until the screen so far contains `needle`; false when the program ended or the time
    /// ran out first.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    /// Types `text` as the keyboard would.
    void type(const std::string& text);
    /// Waits for the program to end and gives its exit code; nothing when it is still running at
    /// the time-out (it is then killed) or a signal ended it.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    /// Everything the program showed so far.
    const std::string& screen() const { return screen_; }

private:
    bool pump(std::chrono::milliseconds timeout);
    /// Collects the program's end and the rest of its output, when it has ended.
    bool reaped();

    int pid_ = -1;
    int controller_ = -1;
    std::string screen_;
    std::optional<int> exitCode_;
    bool ended_ = false;
};

} // namespace tarvo::test
