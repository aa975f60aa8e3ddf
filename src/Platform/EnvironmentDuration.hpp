#pragma once

// Time-outs that users tune through environment variables, and the way they are written in
// messages.

#include "Platform/MonotonicClock.hpp"

#include <chrono>
#include <string>

namespace tarvo {

/// The whole number of seconds in the environment variable `name`, read now: an optional "+" or
/// "-" followed by decimal digits only, within the signed 64-bit range. Unset, empty or any
/// other text gives `fallback`; zero and negative values are returned unchanged.
std::chrono::seconds environmentSeconds(const char* name, std::chrono::seconds fallback);

/// `seconds` on the monotonic clock, held within a range that an instant can be moved by
/// without overflow (about 73 years either way), so that a huge setting means "never".
MonotonicClock::duration clockDuration(std::chrono::seconds seconds);

/// The number of seconds as the shortest decimal that reads back as the same double, with at
/// least one digit after the point, then " seconds": "60.0 seconds".
std::string secondsText(std::chrono::seconds seconds);

} // namespace tarvo
