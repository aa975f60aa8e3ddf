/*
 * Reads plain C++ values out of property-list values, giving an empty result when the type does
 * not fit. Numbers may cross between integer and floating point where the reading allows it; other
 * types are not converted.
 */
#include "DSStore/PlistReadings.hpp"

#include "Platform/Unicode.hpp"

#include <cmath>

namespace tarvo::dsstore::readings {

std::optional<bool> boolean(const PlistValue& value) { return value.asBoolean(); }

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
std::optional<double> number(const PlistValue& value) {
    if (auto integer = value.asInteger())
        return static_cast<double>(*integer);
    return value.asReal();
}

// A real must be whole: 3.0 gives 3, while 3.5 gives nothing.
std::optional<std::int64_t> integer(const PlistValue& value) {
    if (auto integer = value.asInteger())
        return integer;
    if (auto real = value.asReal()) {
        // -2^63 and 2^63 are exact doubles; NaN fails every comparison.
        if (*real >= -9223372036854775808.0 && *real < 9223372036854775808.0 && std::trunc(*real) == *real)
            return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

std::optional<std::string> text(const PlistValue& value) {
    if (const std::string* string = value.asString())
        return *string;
    return std::nullopt;
}

std::vector<std::string> textList(const PlistValue& value) {
    std::vector<std::string> texts;
    const PlistValue::Array* array = value.asArray();
    if (!array)
        return texts;
    for (const auto& element : *array) {
        const std::string* string = element.asString();
        // One element that is not a text discards those already collected.
        if (!string)
            return {};
        texts.push_back(*string);
    }
    return texts;
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b)
        return !a && !b;
    // Identical bytes settle the question without normalising either text.
    return *a == *b || toNfd(*a) == toNfd(*b);
}

} // namespace tarvo::dsstore::readings
