#pragma once

#include "DSStore/BackgroundType.hpp"
#include "DSStore/RecordType.hpp"
#include "DSStore/Value.hpp"
#include "DSStore/WindowBounds.hpp"

#include <optional>
#include <string>
#include <utility>

namespace tarvo::dsstore {

/// One property of one file of a folder; the file name "." stands for the folder itself.
class Record {
public:
    Record(std::string filename, RecordType type, Value value)
        : filename_(std::move(filename)), type_(type), value_(std::move(value)) {}

    const std::string& filename() const { return filename_; }
    const RecordType& type() const { return type_; }
    const Value& value() const { return value_; }

    /// The file name, a hyphen and the type's code: "Applications-Iloc".
    std::string id() const;
    std::string description() const;
    bool isDirectoryRecord() const { return filename_ == "."; }

    /// Whether this record has the given file name (canonically equivalent) and, when given, type code.
    bool matches(const std::string& filename, std::optional<RecordType> type = std::nullopt) const;

    /// Icon position (x, y) from an "Iloc" record.
    std::optional<std::pair<std::int64_t, std::int64_t>> iconPosition() const;
    std::optional<BackgroundType> backgroundType() const;
    std::optional<WindowBounds> windowBounds() const;
    /// The absolute path held by a "ptbL" record.
    std::optional<std::string> pathValue() const;

    /// Same file name (canonically equivalent), same type code and equal values.
    friend bool operator==(const Record& a, const Record& b);
    std::size_t hash() const;

private:
    const Bytes* dataOf(FourCC code) const;

    std::string filename_;
    RecordType type_;
    Value value_;
};

} // namespace tarvo::dsstore

template <> struct std::hash<tarvo::dsstore::Record> {
    std::size_t operator()(const tarvo::dsstore::Record& record) const noexcept { return record.hash(); }
};
