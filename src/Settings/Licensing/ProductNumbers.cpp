/*
 * Turns typed text into 64-bit integers and into durations in seconds. Both public functions go
 * through one digit reader, which tells text that is no number from a number that is too large;
 * strictInteger() gives nothing for either, while durationInSeconds() counts the first as
 * perpetual and throws for the second unless it is negative.
 */
#include "Settings/Licensing/ProductNumbers.hpp"

#include <limits>
#include <string>

namespace tarvo {

namespace {

enum class Reading { none, value, tooLarge };

/// The strict form read with its sign; a well-formed number beyond the range is told apart.
Reading readInteger(std::string_view text, std::int64_t& out) {
    bool negative = false;
    std::size_t at = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size())
        return Reading::none;
    // All characters are checked before any arithmetic, so a long run of digits ending in a letter
    // is no number rather than one that is too large.
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return Reading::none;
    std::int64_t value = 0;
    bool tooLarge = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const int digit = text[i] - '0';
        // Accumulated towards the sign, so that the lowest value fits as well.
        if (__builtin_mul_overflow(value, 10, &value) ||
            (negative ? __builtin_sub_overflow(value, digit, &value)
                      : __builtin_add_overflow(value, digit, &value)))
            tooLarge = true;
        if (tooLarge)
            break;
    }
    if (tooLarge)
        return Reading::tooLarge;
    out = value;
    return Reading::value;
}

} // namespace

std::optional<std::int64_t> strictInteger(std::string_view text) {
    std::int64_t value = 0;
    if (readInteger(text, value) != Reading::value)
        return std::nullopt;
    return value;
}

DurationTooLongError::DurationTooLongError()
    : Error("The duration is too long. Enter at most " +
            std::to_string(std::numeric_limits<std::int64_t>::max() / secondsPerLicenseDay) +
            " days, or leave the field empty for licenses that never expire.") {}

std::optional<std::int64_t> durationInSeconds(std::string_view daysText) {
    std::int64_t days = 0;
    const Reading reading = readInteger(daysText, days);
    if (reading == Reading::tooLarge) {
        // Far below zero is still 0 or less days, hence perpetual like -1.
        if (daysText[0] == '-')
            return std::nullopt;
        throw DurationTooLongError();
    }
    if (reading == Reading::none || days <= 0)
        return std::nullopt;
    std::int64_t seconds = 0;
    // 106751991167300 days still fit; one day more overflows and throws.
    if (__builtin_mul_overflow(days, secondsPerLicenseDay, &seconds))
        throw DurationTooLongError();
    return seconds;
}

} // namespace tarvo
