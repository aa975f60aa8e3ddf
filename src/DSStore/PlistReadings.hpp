#pragma once

// The lenient readings the settings records apply to their property-list values: a value of
// another type gives nothing, never an error.

#include "DSStore/PlistValue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo::dsstore::readings {

std::optional<bool> boolean(const PlistValue& value);
/// An integer converted, or a floating-point number unchanged.
std::optional<double> number(const PlistValue& value);
/// An integer, or a floating-point number without fraction inside the signed 64-bit range.
std::optional<std::int64_t> integer(const PlistValue& value);
std::optional<std::string> text(const PlistValue& value);
/// The texts of an array of texts; the empty list for anything else.
std::vector<std::string> textList(const PlistValue& value);

/// Both absent, or both present and canonically equivalent.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b);

/// Applies `reading` to the value under `key` when the dictionary holds one.
template <typename Field, typename Reading>
void readKey(const PlistValue::Dictionary& dictionary, const char* key, Field& field, Reading reading) {
    if (auto found = dictionary.find(key); found != dictionary.end())
        field = reading(found->second);
}

} // namespace tarvo::dsstore::readings
