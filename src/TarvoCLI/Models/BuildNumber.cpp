/*
 * Turns the build-number option into one of three kinds and later into a concrete number, with the
 * current time passed in by the caller.
 */
#include "TarvoCLI/Models/BuildNumber.hpp"

#include "Platform/Unicode.hpp"
#include "TarvoCLI/Models/DecimalInteger.hpp"

#include <date/date.h>
#include <string>

namespace tarvo {

std::optional<BuildNumber> BuildNumber::fromArgument(std::string_view text) {
    auto lower = lowercased(text);
    if (lower == "auto")
        return automatic();
    if (lower == "timestamp")
        return timestamp();
    auto number = parseDecimalInteger(text);
    // Zero and negatives are refused along with non-numbers: "007" gives 7, "0" and "-3" give
    // nothing.
    if (!number || *number <= 0)
        return std::nullopt;
    return explicitNumber(*number);
}

std::optional<std::int64_t> BuildNumber::resolve(std::chrono::system_clock::time_point now) const {
    switch (kind_) {
    case Kind::explicitNumber:
        return number_;
    case Kind::automatic:
        return std::nullopt;
    case Kind::timestamp: {
        // Flooring to whole seconds keeps %S from printing a fraction, which the digits-only
        // parser would reject. 2031-02-03 04:05:06 UTC becomes 20310203040506.
        auto text = date::format("%Y%m%d%H%M%S", date::floor<std::chrono::seconds>(now));
        return parseDecimalInteger(text).value_or(0);
    }
    }
    return std::nullopt;
}

} // namespace tarvo
