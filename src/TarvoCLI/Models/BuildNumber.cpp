#include "TarvoCLI/Models/BuildNumber.hpp"

#include "Platform/Unicode.hpp"

#include <charconv>
#include <date/date.h>
#include <string>

namespace tarvo {

namespace {

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::size_t digitsAt = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digitsAt)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<BuildNumber> BuildNumber::fromArgument(std::string_view text) {
    auto lower = lowercased(text);
    if (lower == "auto")
        return automatic();
    if (lower == "timestamp")
        return timestamp();
    auto number = parseDecimal(text);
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
        auto text = date::format("%Y%m%d%H%M%S", date::floor<std::chrono::seconds>(now));
        return parseDecimal(text).value_or(0);
    }
    }
    return std::nullopt;
}

} // namespace tarvo
