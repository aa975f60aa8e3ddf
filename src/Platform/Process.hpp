#pragma once

// The child-process launcher. A child is started by path with its arguments as separate argv
// elements, never through a shell, as the leader of a process group of its own. Its output is
// either collected whole (each stream up to a byte limit) or handed on line by line while it
// runs; both pipes are always drained while waiting, so a child never blocks on a full pipe.
// Whatever happens, the child is reaped before a call returns or throws; when a run ends early
// (time-out, stop, a failing callback, an output limit) the whole group is killed first. A
// child is killed too when this process is (SIGKILL included), so no tool outlives the program.

#include "Platform/MonotonicClock.hpp"
#include "Platform/ProcessError.hpp"
#include "Platform/ProcessRequest.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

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

/// How a child ended, for a message: "exit code 3", or "ended by SIGKILL".
std::string describeTermination(const Termination& termination);

class Process {
public:
    /// Runs the child to its end and collects both streams. Throws ProcessError when the child
    /// cannot be started, a stream exceeds its limit, the pipes fail or the time-out passes, and
    /// interruptCleanup::Interrupted when a signal ended the child while the run was asked to end
    /// (outside an InterruptionShield): the interruption ended it, not a fault of the tool.
    static CollectedRun collect(const ProcessRequest& request, const OutputLimits& limits = {});

    /// Runs the child to its end, handing each line to its handler in the order of arrival, all on
    /// the calling thread. Throws ProcessError and Interrupted as collect() does (a too long line instead of
    /// a full stream); an exception thrown by a handler kills the group and is rethrown unchanged.
    static StreamedRun stream(const ProcessRequest& request, const LineStreaming& streaming);

    /// This process's environment now.
    static Environment currentEnvironment();
    /// What a child gets when its request names no environment, and the start from which to
    /// build one: this process's environment now without the variables that carry a credential
    /// this program consumes (isConsumedSecret), so no tool, and no build script a tool runs,
    /// sees them.
    static Environment childEnvironment();
    /// Whether the variable carries a credential this program takes from its environment (the
    /// update key, the S3 keys, the App Store Connect key, the service token, a provisioning
    /// profile).
    static bool isConsumedSecret(std::string_view name);
};

} // namespace tarvo
