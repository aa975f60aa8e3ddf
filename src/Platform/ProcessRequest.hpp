#pragma once

// What a child is asked to be, how it ended, and what may be done to it while it runs: the
// vocabulary shared by the launcher (Process) and the engine below it (ProcessRun).

#include "Platform/MonotonicClock.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

using Environment = std::map<std::string, std::string>;

struct ProcessRequest {
    /// The program to run. A relative path is taken from the current working directory (never
    /// from PATH, and never from `workingDirectory`).
    std::filesystem::path executable;
    /// The arguments after argv[0], which is the executable's path.
    std::vector<std::string> arguments;
    /// The child's whole environment; absent: this process's environment at the time of the start.
    std::optional<Environment> environment;
    /// Absent: the current working directory.
    std::optional<std::filesystem::path> workingDirectory;
    /// Written to standard input, which is then closed; absent: standard input is /dev/null.
    std::optional<std::string> input;
    /// A child still running this long after its start is killed with its group, and the run
    /// fails with ProcessError::Kind::timedOut. Zero or negative: the time is up at once.
    std::optional<MonotonicClock::duration> timeout;
};

/// How a child ended: it exited with a code, or a signal ended it.
struct Termination {
    enum class Kind { exited, signalled };

    Kind kind = Kind::exited;
    int value = 0; // the exit code or the signal number

    static Termination exited(int code) { return {Kind::exited, code}; }
    static Termination signalled(int signal) { return {Kind::signalled, signal}; }

    /// Exited normally with code 0.
    bool succeeded() const { return kind == Kind::exited && value == 0; }
    std::optional<int> exitCode() const { return kind == Kind::exited ? std::optional(value) : std::nullopt; }
    std::optional<int> signal() const {
        return kind == Kind::signalled ? std::optional(value) : std::nullopt;
    }

    bool operator==(const Termination&) const = default;
};

/// Lets the callbacks of a streamed run act on the child while it runs.
class RunControl {
public:
    /// Kills the child's process group with SIGKILL. Output still in the pipes is delivered
    /// for a short grace period; the run then returns with `stopped` set.
    virtual void stop() = 0;
    /// Sends `signal` to the child's process group; a failure to send is ignored.
    virtual void signal(int signal) = 0;
    /// The child's process group, whose identifier is the child's process identifier.
    virtual int processGroup() const = 0;

protected:
    ~RunControl() = default;
};

} // namespace tarvo
