/*
 * Builds the launcher's errors, one factory for each kind of failure. Each factory words the
 * message from the executable and the details, then stores those details as fields, so that
 * callers can act on the values without parsing text.
 */
#include "Platform/ProcessError.hpp"
#include "Platform/Wording.hpp"

#include <fmt/format.h>

#include <cstring>

namespace tarvo {

namespace {

const char* streamName(ProcessError::Stream stream) {
    return stream == ProcessError::Stream::standardOutput ? "standard output" : "standard error";
}

} // namespace

// Private, so errors are made only by the factories; a field that a factory does not set keeps its
// default from the class.
ProcessError::ProcessError(Kind kind, std::string executable, const std::string& text)
    : Error(text), kind_(kind), executable_(std::move(executable)) {}

// Thrown while the request is validated, before a pipe or a child exists, so there is nothing to
// clean up.
ProcessError ProcessError::invalidRequest(const std::string& executable, const std::string& detail) {
    return ProcessError(Kind::invalidRequest, executable,
                        fmt::format("Could not start {}: {}", executable, detail));
}

// Takes errno as an argument because later calls may overwrite it: the caller saves it first, as
// the start code does right after the fork.
ProcessError ProcessError::cannotStart(const std::string& executable, int error) {
    ProcessError e(Kind::cannotStart, executable,
                   fmt::format("Could not start {}: {}", executable, std::strerror(error)));
    e.systemError_ = error;
    return e;
}

ProcessError ProcessError::cannotCollect(const std::string& executable, int error) {
    ProcessError e(Kind::cannotCollect, executable,
                   fmt::format("Could not exchange data with {}: {}", executable, std::strerror(error)));
    e.systemError_ = error;
    return e;
}

// The limit itself is still allowed, hence "more than". The words "was stopped" hold because
// throwing this out of a run makes the destructor of ProcessRun kill the group.
ProcessError ProcessError::outputLimitExceeded(const std::string& executable, Stream stream,
                                               std::size_t limit) {
    ProcessError e(Kind::outputLimitExceeded, executable,
                   fmt::format("{} wrote more than {} bytes to {} and was stopped", executable, limit,
                               streamName(stream)));
    e.stream_ = stream;
    e.limit_ = limit;
    return e;
}

ProcessError ProcessError::lineTooLong(const std::string& executable, Stream stream, std::size_t limit) {
    ProcessError e(Kind::lineTooLong, executable,
                   fmt::format("{} wrote a line longer than {} bytes to {} and was stopped", executable,
                               limit, streamName(stream)));
    e.stream_ = stream;
    e.limit_ = limit;
    return e;
}

ProcessError ProcessError::timedOut(const std::string& executable, std::chrono::nanoseconds timeout) {
    // Counted in fractional seconds so that a short time-out is not rounded down in the message:
    // 1500 ms becomes 1.5, not 1. The field keeps the exact duration.
    double seconds = std::chrono::duration<double>(timeout).count();
    ProcessError e(Kind::timedOut, executable,
                   fmt::format("{} did not exit within {} and was killed", executable,
                               wording::counted(seconds, "second")));
    e.timeout_ = timeout;
    return e;
}

} // namespace tarvo
