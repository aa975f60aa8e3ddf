#pragma once

// The engine under Process: one started child, the loop that serves its pipes, and the
// guarantee that it is reaped. Process.cpp decides what becomes of the output.

#include "Platform/FileDescriptor.hpp"
#include "Platform/MonotonicClock.hpp"
#include "Platform/ProcessError.hpp"
#include "Platform/ProcessRequest.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarvo {

/// What a run does with the child's output. Any exception thrown here ends the run: the group
/// is killed, the child reaped, and the exception passed on.
class OutputSink {
public:
    virtual void received(ProcessError::Stream stream, std::string_view bytes, RunControl& control) = 0;
    virtual void ended(ProcessError::Stream stream, RunControl& control) = 0;
    /// Returns the time until the next tick, or nothing when the sink wants no ticks.
    virtual std::optional<MonotonicClock::duration> tick(RunControl& control) = 0;
    virtual std::optional<MonotonicClock::duration> firstTick() const = 0;

protected:
    ~OutputSink() = default;
};

/// One started child: its pipes, the loop that serves them, and the guarantee that it is reaped.
class ProcessRun final : public RunControl {
public:
    explicit ProcessRun(const ProcessRequest& request);
    ~ProcessRun();
    ProcessRun(const ProcessRun&) = delete;
    ProcessRun& operator=(const ProcessRun&) = delete;

    /// Serves the pipes until both output streams have ended and the child has been reaped.
    Termination run(OutputSink& sink);
    bool stopped() const { return stopped_; }
    const std::string& executable() const { return executable_; }

    void stop() override {
        stopped_ = true;
        killGroup();
    }
    void signal(int number) override;
    int processGroup() const override { return pid_; }

private:
    struct Pipe {
        FileDescriptor read;
        FileDescriptor write;
    };

    static Pipe makePipe(const std::string& executable);
    void spawn(const ProcessRequest& request, Pipe& output, Pipe& error, std::optional<Pipe>& input);
    void killGroup();
    void readFrom(FileDescriptor& fd, ProcessError::Stream stream, OutputSink& sink);
    void writeInput();
    void reapIfExited();
    void waitForExit();

    std::string executable_;
    std::string input_;
    std::size_t inputWritten_ = 0;
    std::optional<MonotonicClock::duration> timeout_;
    MonotonicClock::time_point startedAt_;
    pid_t pid_ = -1;
    FileDescriptor output_;
    FileDescriptor error_;
    FileDescriptor inputPipe_;
    FileDescriptor pidfd_;
    std::optional<Termination> termination_;
    std::optional<MonotonicClock::time_point> killedAt_;
    bool stopped_ = false;
    bool timedOut_ = false;
};

} // namespace tarvo
