/*
 * Sends each line to the installed sink, or else to standard error if TARVO_LOG was set when
 * enabled() first read it. The sink is called with sinkMutex held, so it must not log or call
 * setSink itself.
 */
#include "Platform/Log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarvo {

namespace {
std::mutex sinkMutex;
Log::Sink sink;
std::atomic<bool> hasSink{false};
} // namespace

Log::Log(std::string category) : category_(std::move(category)) {}

bool Log::enabled() {
    static const bool on = std::getenv("TARVO_LOG") != nullptr;
    return on || hasSink.load();
}

void Log::setSink(Sink newSink) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
    hasSink = static_cast<bool>(sink);
}

void Log::write(std::string_view level, std::string_view message) const {
    if (hasSink.load()) {
        std::lock_guard lock(sinkMutex);
        // Looked at again under the lock, since another thread may have removed the sink after the
        // check of hasSink.
        if (sink) {
            sink(category_, level, message);
            return;
        }
    }
    if (!enabled())
        return;
    // One write per line, so lines of concurrent threads do not interleave.
    std::string line = fmt::format("[{}] {}: {}\n", category_, level, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tarvo
