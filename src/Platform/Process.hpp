#pragma once

// The child-process launcher. A child is started by path with its arguments as separate argv
// elements, never through a shell, as the leader of a process group of its own. Its output is
// either collected whole (each stream up to a byte limit) or handed on line by line while it
// runs; both pipes are always drained while waiting, so a child never blocks on a full pipe.
// Whatever happens, the child is reaped before a call returns or throws; when a run ends early
// (time-out, stop, a failing callback, an output limit) the whole group is killed first.

#include "Platform/MonotonicClock.hpp"
#include "Platform/ProcessError.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

struct OutputLimits {
    std::size_t standardOutput = 65536;
    std::size_t standardError = 65536;
};

struct CollectedRun {
    Termination termination;
    /// The stream as UTF-8 text; an empty stream is the empty text. Absent when the bytes are not
    /// valid UTF-8.
    std::optional<std::string> standardOutput;
    std::optional<std::string> standardError;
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

struct LineStreaming {
    /// Lines are split at "\n", "\r\n" and "\r" and passed without the break; a last line without
    /// a break is passed at the end of its stream. Invalid UTF-8 is replaced by U+FFFD.
    using LineHandler = std::function<void(std::string_view line, RunControl& control)>;
    /// Returns how long to wait before the next tick.
    using TickHandler = std::function<MonotonicClock::duration(RunControl& control)>;
    using EndHandler = std::function<void(ProcessError::Stream stream, RunControl& control)>;

    static constexpr std::size_t defaultMaximumLineLength = 131072;

    LineHandler onStandardOutputLine;
    LineHandler onStandardErrorLine;
    /// Called on its own schedule while at least one output stream is open and the child has
    /// not been killed; never once both streams have ended.
    TickHandler onTick;
    /// Called once for a stream that reached its end, after its last line. Not called for a
    /// stream cut off because a killed child's group still held it open.
    EndHandler onStreamEnded;
    MonotonicClock::duration firstTick = std::chrono::seconds(1);
    /// A line longer than this (in bytes, without its break) fails the run with
    /// ProcessError::Kind::lineTooLong.
    std::size_t maximumLineLength = defaultMaximumLineLength;
};

struct StreamedRun {
    Termination termination;
    /// RunControl::stop() was called.
    bool stopped = false;
};

class Process {
public:
    /// Runs the child to its end and collects both streams. Throws ProcessError when the child
    /// cannot be started, a stream exceeds its limit, the pipes fail or the time-out passes.
    static CollectedRun collect(const ProcessRequest& request, const OutputLimits& limits = {});

    /// Runs the child to its end, handing each line to its handler in the order of arrival, all on
    /// the calling thread. Throws ProcessError as collect() does (a too long line instead of a
    /// full stream); an exception thrown by a handler kills the group and is rethrown unchanged.
    static StreamedRun stream(const ProcessRequest& request, const LineStreaming& streaming);

    /// This process's environment now, to be changed and passed as ProcessRequest::environment.
    static Environment currentEnvironment();
};

} // namespace tarvo
