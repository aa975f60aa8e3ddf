/*
 * Reads CLOCK_BOOTTIME and joins its seconds and nanoseconds into one nanosecond time point.
 */
#include "Platform/MonotonicClock.hpp"

#include <ctime>

namespace tarvo {

MonotonicClock::time_point MonotonicClock::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

} // namespace tarvo
