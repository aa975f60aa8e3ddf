#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::dsstore {

/// A byte string: payloads, encoded records, whole files.
using Bytes = std::vector<std::uint8_t>;

/// A point in time as double-precision seconds since 1970-01-01 00:00:00 UTC. The store's
/// timestamps reach far beyond what an integer nanosecond clock can hold, so the count is a double.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline Date dateFromUnixSeconds(double seconds) { return Date(std::chrono::duration<double>(seconds)); }
inline double unixSeconds(Date date) { return date.time_since_epoch().count(); }

/// A date as 1/65,536-second units since 1904-01-01 00:00:00 UTC, the store's timestamps;
/// nothing when the date is not finite, lies before 1904 or needs 2^64 units or more.
std::optional<std::uint64_t> macEpochTimeUnits(Date date);

} // namespace tarvo::dsstore
