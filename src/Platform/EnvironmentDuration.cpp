/*
 * Turns environment settings into second counts, fits such counts to the monotonic clock and
 * formats them for messages. Parsing is all or nothing: text that breaks a rule gives the caller's
 * fallback, not a partly read number. The functions share no state, and parsing does not clamp, so
 * a huge value stays huge until clockDuration() limits it.
 */
#include "Platform/EnvironmentDuration.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace tarvo {

std::chrono::seconds environmentSeconds(const char* name, std::chrono::seconds fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return fallback;
    std::string_view text(value);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return fallback;
    // Read as an unsigned magnitude, so that the most negative value is in range too.
    std::uint64_t magnitude = 0;
    // Only digits are left here, so this can fail only when the number exceeds 64 unsigned bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return fallback;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative range reaches one further: "-9223372036854775808" passes, while the same digits
    // without the minus give the fallback.
    if (magnitude > largest + (negative ? 1 : 0))
        return fallback;
    if (!negative)
        return std::chrono::seconds(static_cast<std::int64_t>(magnitude));
    // Handled apart because this magnitude does not fit std::int64_t, so it cannot be converted
    // first and negated afterwards.
    if (magnitude == largest + 1)
        return std::chrono::seconds(std::numeric_limits<std::int64_t>::min());
    return std::chrono::seconds(-static_cast<std::int64_t>(magnitude));
}

MonotonicClock::duration clockDuration(std::chrono::seconds seconds) {
    constexpr std::int64_t limit = std::numeric_limits<MonotonicClock::rep>::max() / 4 / 1'000'000'000;
    const std::int64_t count = seconds.count();
    if (count > limit)
        return std::chrono::seconds(limit);
    if (count < -limit)
        return std::chrono::seconds(-limit);
    return seconds;
}

std::string secondsText(std::chrono::seconds seconds) {
    std::string number = fmt::format("{}", static_cast<double>(seconds.count()));
    // A whole number may print without a point: "60" becomes "60.0", and "1e+20" becomes
    // "1.0e+20", the insertion going before the exponent.
    if (number.find('.') == std::string::npos) {
        const auto exponent = number.find('e');
        number.insert(exponent == std::string::npos ? number.size() : exponent, ".0");
    }
    return number + " seconds";
}

} // namespace tarvo
