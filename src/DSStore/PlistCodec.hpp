#pragma once

// The bridge between the store's property-list trees and the platform's property-list codec.

#include "DSStore/PlistValue.hpp"

#include <optional>
#include <span>

namespace tarvo::dsstore::plistcodec {

/// The tree a binary or XML property list holds, or nothing when the bytes do not parse or
/// hold what a PlistValue cannot (an integer above the signed 64-bit range, a cycle, nesting
/// deeper than the codec allows).
std::optional<PlistValue> parse(std::span<const std::uint8_t> bytes);

/// The tree as a binary property list; fails with StoreError::plistSerializationFailed.
Bytes serializeBinary(const PlistValue& tree);

} // namespace tarvo::dsstore::plistcodec
