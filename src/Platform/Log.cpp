#include "Platform/Log.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarvo {

Log::Log(std::string category) : category_(std::move(category)) {}

bool Log::enabled() {
    static const bool on = std::getenv("TARVO_LOG") != nullptr;
    return on;
}

void Log::write(std::string_view level, std::string_view message) const {
    if (!enabled())
        return;
    // One write per line, so lines of concurrent threads do not interleave.
    std::string line = fmt::format("[{}] {}: {}\n", category_, level, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tarvo
