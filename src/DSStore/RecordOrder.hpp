#pragma once

#include "DSStore/Record.hpp"

#include <compare>
#include <string>
#include <string_view>

namespace tarvo::dsstore {

/// The order of records in a file: file names ignoring case and diacritics, the way Finder
/// compares them, then the record type codes as unsigned numbers.
std::weak_ordering compareRecords(const Record& a, const Record& b);

/// One record's sort key, computed once where many comparisons follow.
struct RecordOrderKey {
    std::u16string filename;
    std::uint32_t typeCode = 0;

    explicit RecordOrderKey(const Record& record);
    RecordOrderKey(std::string_view filename, std::uint32_t typeCode);
    friend std::weak_ordering operator<=>(const RecordOrderKey& a, const RecordOrderKey& b);
    friend bool operator==(const RecordOrderKey& a, const RecordOrderKey& b) = default;
};

} // namespace tarvo::dsstore
