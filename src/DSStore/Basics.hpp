#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tarvo::dsstore {

/// A byte string: payloads, encoded records, whole files.
using Bytes = std::vector<std::uint8_t>;

/// A point in time as double-precision seconds since 1970-01-01 00:00:00 UTC. The store's
/// timestamps reach far beyond what an integer nanosecond clock can hold, so the count is a double.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline Date dateFromUnixSeconds(double seconds) { return Date(std::chrono::duration<double>(seconds)); }
inline double unixSeconds(Date date) { return date.time_since_epoch().count(); }

} // namespace tarvo::dsstore
