#pragma once

// Points in time and their text and number forms: ISO 8601 for the service and the
// command-line output, the feed's RFC 822 form in local time, and seconds since the reference
// date 2001-01-01 00:00:00 UTC for stored records.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

using Date = std::chrono::system_clock::time_point;

/// "2026-12-21T13:05:00Z": UTC, whole seconds (a fraction is dropped toward the past).
std::string iso8601String(Date date);

/// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of any length, and "Z" or a "+hh:mm" /
/// "-hh:mm" offset. Absent for any other text, for impossible calendar values and for instants
/// that Date cannot hold.
std::optional<Date> parseIso8601(std::string_view text);

/// "Mon, 21 Dec 2026 14:05:00 +0100": whole seconds in the process's time zone (the TZ
/// variable when set, else the system's), English day and month names whatever the locale.
std::string appcastDateString(Date date);

/// Reads the form above with any offset ("+hhmm", "+hh:mm", "GMT", "UTC" or "Z"); names are
/// English, in any letter case. The day name is not checked against the date.
std::optional<Date> parseAppcastDate(std::string_view text);

/// Seconds since 2001-01-01 00:00:00 UTC.
double referenceDateSeconds(Date date);
/// Absent for a number that is not finite or lies outside what Date can hold.
std::optional<Date> dateFromReferenceSeconds(double seconds);

/// Seconds since 1970-01-01 00:00:00 UTC.
double unixSeconds(Date date);
/// Absent for a number that is not finite or lies outside what Date can hold.
std::optional<Date> dateFromUnixSeconds(double seconds);

} // namespace tarvo
