#pragma once

#include <chrono>

namespace tarvo {

/// A steady clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), so that time-outs
/// measured with it expire after a suspend instead of being stretched by it.
struct MonotonicClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

} // namespace tarvo
