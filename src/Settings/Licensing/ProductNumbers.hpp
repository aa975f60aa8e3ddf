#pragma once

// How the licensing pages read the numbers typed into their fields: device limits and durations
// in whole days.

#include "Platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo {

inline constexpr std::int64_t secondsPerLicenseDay = 86400;

/// A base-10 signed 64-bit integer in the strict form: an optional "+" or "-", then one or more
/// ASCII digits, nothing else (no spaces, no separators). Absent for any other text and for a
/// value that does not fit.
std::optional<std::int64_t> strictInteger(std::string_view text);

/// A duration typed in days that cannot be held in seconds.
class DurationTooLongError : public Error {
public:
    DurationTooLongError();
};

/// The seconds of a number of days typed in a duration field: absent (a perpetual licence) for an
/// empty text, a text that is no integer, and 0 or less days. Days whose seconds do not fit a
/// signed 64-bit integer, digits too many for one included, throw DurationTooLongError rather
/// than wrap or count as perpetual.
std::optional<std::int64_t> durationInSeconds(std::string_view daysText);

} // namespace tarvo
