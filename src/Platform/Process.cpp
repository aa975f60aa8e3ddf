/*
 * Starts a child through ProcessRun and gives it a sink that decides what becomes of the output:
 * one gathers each stream whole, the other cuts it into lines for the caller's handlers. Both ways
 * of running build the run first and the sink second, drive the child with run(), and turn a death
 * by interruption into an exception before a result is returned. The environment functions supply
 * the variables a child gets by default, with the listed credentials taken out.
 */
#include "Platform/Process.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/LineSplitter.hpp"
#include "Platform/ProcessRun.hpp"
#include "Platform/Utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

extern char** environ;

namespace tarvo {

namespace {

using Stream = ProcessError::Stream;
using Clock = MonotonicClock;

class CollectingSink final : public OutputSink {
public:
    CollectingSink(const OutputLimits& limits, const std::string& executable)
        : limits_(limits), executable_(executable) {}

    void received(Stream stream, std::string_view bytes, RunControl&) override {
        std::string& text = stream == Stream::standardOutput ? output_ : error_;
        std::size_t limit = stream == Stream::standardOutput ? limits_.standardOutput : limits_.standardError;
        // Checked before appending, so the kept text never exceeds the limit. Exactly the limit is
        // allowed: with 65536, a stream of 65536 bytes passes and one more byte throws. The
        // exception leaves run(), and the destructor of ProcessRun then kills the group and reaps
        // the child.
        if (text.size() + bytes.size() > limit)
            throw ProcessError::outputLimitExceeded(executable_, stream, limit);
        text.append(bytes);
    }
    void ended(Stream, RunControl&) override {}
    std::optional<Clock::duration> tick(RunControl&) override { return std::nullopt; }
    std::optional<Clock::duration> firstTick() const override { return std::nullopt; }

    static std::optional<std::string> text(std::string bytes) {
        // Validity is judged on the whole stream, not per chunk, because a read may end in the
        // middle of a multi-byte character.
        if (!utf8::isValid(bytes))
            return std::nullopt;
        return bytes;
    }

    std::string output_;
    std::string error_;

private:
    OutputLimits limits_;
    // Refers to the string inside the ProcessRun, so the run must be declared before the sink and
    // outlive it.
    const std::string& executable_;
};

class LineSink final : public OutputSink {
public:
    LineSink(const LineStreaming& streaming, const std::string& executable)
        : streaming_(streaming), executable_(executable), output_(streaming.maximumLineLength),
          error_(streaming.maximumLineLength) {}

    void received(Stream stream, std::string_view bytes, RunControl& control) override {
        // Each stream has its own splitter, so an unfinished line on one is never joined to text
        // from the other.
        if (!splitter(stream).feed(bytes, emitter(stream, control)))
            throw ProcessError::lineTooLong(executable_, stream, streaming_.maximumLineLength);
    }
    void ended(Stream stream, RunControl& control) override {
        splitter(stream).finish(emitter(stream, control));
        if (streaming_.onStreamEnded)
            streaming_.onStreamEnded(stream, control);
    }
    std::optional<Clock::duration> tick(RunControl& control) override {
        if (!streaming_.onTick)
            return std::nullopt;
        return streaming_.onTick(control);
    }
    std::optional<Clock::duration> firstTick() const override {
        if (!streaming_.onTick)
            return std::nullopt;
        return streaming_.firstTick;
    }

private:
    LineSplitter& splitter(Stream stream) { return stream == Stream::standardOutput ? output_ : error_; }
    LineSplitter::Emit emitter(Stream stream, RunControl& control) {
        const auto& handler = stream == Stream::standardOutput ? streaming_.onStandardOutputLine
                                                               : streaming_.onStandardErrorLine;
        // Holds references to the caller's handler and the control, so it must not be kept beyond
        // the call it is made for. Without a handler the lines are dropped, but the stream is
        // still drained and the length limit still applies.
        return [&handler, &control](std::string_view line) {
            if (handler)
                handler(line, control);
        };
    }

    const LineStreaming& streaming_;
    const std::string& executable_;
    LineSplitter output_;
    LineSplitter error_;
};

/// A child that a signal ended while the run is asked to end was ended by that request (the
/// handler kills every child's group): the run was interrupted, whatever the tool printed.
void throwIfEndedByInterruption(const Termination& termination) {
    // Both conditions are needed: a child that exits with a code keeps its result even during an
    // interruption, and a signal with no interruption pending is reported as a plain termination.
    if (termination.signal() && interruptCleanup::interruptionPending())
        throw interruptCleanup::Interrupted(interruptCleanup::requestedInterruption());
}

} // namespace

std::string describeTermination(const Termination& termination) {
    if (const auto signal = termination.signal()) {
        // Gives the name without "SIG", or null for a number without one: 9 becomes "ended by
        // SIGKILL", a real-time signal such as 40 "ended by signal 40".
        const char* name = ::sigabbrev_np(*signal);
        return "ended by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(*signal));
    }
    return "exit code " + std::to_string(termination.value);
}

CollectedRun Process::collect(const ProcessRequest& request, const OutputLimits& limits) {
    ProcessRun child(request);
    CollectingSink sink(limits, child.executable());
    Termination termination = child.run(sink);
    throwIfEndedByInterruption(termination);
    return {termination, CollectingSink::text(std::move(sink.output_)),
            CollectingSink::text(std::move(sink.error_))};
}

StreamedRun Process::stream(const ProcessRequest& request, const LineStreaming& streaming) {
    ProcessRun child(request);
    LineSink sink(streaming, child.executable());
    Termination termination = child.run(sink);
    throwIfEndedByInterruption(termination);
    return {termination, child.stopped()};
}

bool Process::isConsumedSecret(std::string_view name) {
    static constexpr std::array<std::string_view, 6> secrets{
        "SPARKLE_PRIVATE_KEY", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY",
        "ASC_API_KEY",         "TARVO_TOKEN",       "TARVO_PROVISIONING_PROFILE"};
    // The match is exact and case-sensitive; a credential not listed here reaches children through
    // childEnvironment().
    return std::find(secrets.begin(), secrets.end(), name) != secrets.end();
}

Environment Process::childEnvironment() {
    Environment environment = currentEnvironment();
    // Erases from a copy, so this process keeps its own variables. An environment named in the
    // request does not pass through this filter.
    std::erase_if(environment, [](const auto& variable) { return isConsumedSecret(variable.first); });
    return environment;
}

Environment Process::currentEnvironment() {
    Environment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text = *entry;
        auto equals = text.find('=');
        // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c". Entries
        // without "=" are skipped, and of duplicate names the first is kept.
        if (equals != std::string_view::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

} // namespace tarvo
