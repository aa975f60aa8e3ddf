#pragma once

#include "Platform/Error.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace tarvo {

/// A failure of the child-process launcher itself, as opposed to a child that ran and failed.
/// What the child did is never an error of this type: callers read the termination instead.
class ProcessError : public Error {
public:
    enum class Kind {
        invalidRequest,      // an argument or environment entry that cannot be passed to a child
        cannotStart,         // the executable could not be started
        cannotCollect,       // reading the output or writing the input failed
        outputLimitExceeded, // a collected stream grew beyond its byte limit
        lineTooLong,         // a streamed line grew beyond the longest line allowed
        timedOut,            // the child was still running at its time-out and was killed
    };
    enum class Stream { standardOutput, standardError };

    static ProcessError invalidRequest(const std::string& executable, const std::string& detail);
    static ProcessError cannotStart(const std::string& executable, int error);
    static ProcessError cannotCollect(const std::string& executable, int error);
    static ProcessError outputLimitExceeded(const std::string& executable, Stream stream, std::size_t limit);
    static ProcessError lineTooLong(const std::string& executable, Stream stream, std::size_t limit);
    static ProcessError timedOut(const std::string& executable, std::chrono::nanoseconds timeout);

    Kind kind() const { return kind_; }
    const std::string& executable() const { return executable_; }
    /// The errno value for cannotStart and cannotCollect, else 0.
    int systemError() const { return systemError_; }
    /// The stream for outputLimitExceeded and lineTooLong.
    Stream stream() const { return stream_; }
    /// The byte limit for outputLimitExceeded and lineTooLong.
    std::size_t limit() const { return limit_; }
    /// The time-out for timedOut.
    std::chrono::nanoseconds timeout() const { return timeout_; }

private:
    ProcessError(Kind kind, std::string executable, const std::string& text);

    Kind kind_;
    std::string executable_;
    int systemError_ = 0;
    Stream stream_ = Stream::standardOutput;
    std::size_t limit_ = 0;
    std::chrono::nanoseconds timeout_{0};
};

} // namespace tarvo
