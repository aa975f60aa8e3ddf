#pragma once
// The settings records' property lists as they are written back: a present field under its key,
// an absent one left out.

#include "DSStore/PlistValue.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo::dsstore::writings {

inline PlistValue plist(bool value) { return PlistValue::boolean(value); }
inline PlistValue plist(double value) { return PlistValue::real(value); }
inline PlistValue plist(std::int64_t value) { return PlistValue::integer(value); }
inline PlistValue plist(const std::string& value) { return PlistValue::string(value); }
inline PlistValue plist(const PlistValue& value) { return value; }

template <typename T>
void writeKey(PlistValue::Dictionary& dictionary, const char* key, const std::optional<T>& field) {
    if (field)
        dictionary.insert_or_assign(key, plist(*field));
}

} // namespace tarvo::dsstore::writings
