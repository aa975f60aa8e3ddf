#pragma once

#include "DSStore/Basics.hpp"
#include "DSStore/Record.hpp"

#include <optional>

namespace tarvo::dsstore {

/// The bytes of one record as a node holds it: name length and UTF-16 name, type code, data
/// type code and payload. Fails with StoreError::writeFailed when a field has no encoding.
class RecordEncoder {
public:
    static Bytes encode(const Record &record);
};

/// A date as 1/65,536-second units since 1904-01-01 00:00:00 UTC; nothing when the date is not
/// finite, lies before 1904 or needs 2^64 units or more.
std::optional<std::uint64_t> macEpochTimeUnits(Date date);

} // namespace tarvo::dsstore
