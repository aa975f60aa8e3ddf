#pragma once

#include "support/ChildProcess.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::test {

/// A child whose standard input, output and error are a new pseudo-terminal, as when a person
/// runs it in a terminal window; standard output can go to a file instead (`> file`). What the
/// child shows on the terminal is collected as `screen`. The terminal is `columns` wide. Killed
/// with its session when the object goes.
class PseudoTerminalChild {
public:
    PseudoTerminalChild(const std::vector<std::string>& argv, const ChildOptions& options = {},
                        const std::optional<std::filesystem::path>& outputFile = std::nullopt,
                        unsigned short columns = 80);
    ~PseudoTerminalChild();
    PseudoTerminalChild(const PseudoTerminalChild&) = delete;
    PseudoTerminalChild& operator=(const PseudoTerminalChild&) = delete;

    /// Waits until the screen shows `needle`; false when the child ended or the time ran out.
    bool waitFor(const std::string& needle, std::chrono::milliseconds timeout);
    /// Waits until the program has switched echo off (as it does to read a secret); typing
    /// earlier may be discarded when it switches.
    bool waitForEchoOff(std::chrono::milliseconds timeout);
    /// Types text at the terminal.
    void type(const std::string& text);
    /// Waits for the end; the exit code, or nothing when it is still running at the time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    const std::string& screen() const { return screen_; }

private:
    enum class Read { data, nothing, closed };
    /// Reads what arrives within `timeout`.
    Read pump(std::chrono::milliseconds timeout);

    int pid_ = -1;
    int master_ = -1;
    std::string screen_;
    std::optional<int> exitCode_;
};

} // namespace tarvo::test
