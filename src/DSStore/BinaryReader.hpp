#pragma once

#include "DSStore/Basics.hpp"
#include "Platform/Error.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace tarvo::dsstore {

/// A cursor over bytes in memory that reads big-endian fields. Every bounds check happens
/// before a byte is touched, so a failed read consumes nothing.
class BinaryReader {
public:
    class Error : public tarvo::Error {
    public:
        enum class Kind { unexpectedEnd, invalidOffset, invalidSkip, invalidASCIIString, invalidUTF16String };
        explicit Error(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    /// The bytes must outlive the reader.
    explicit BinaryReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::span<const std::uint8_t> data() const { return data_; }
    std::int64_t position() const { return position_; }
    std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }
    std::int64_t remaining() const { return size() - position_; }

    void seek(std::int64_t offset);
    void skip(std::int64_t count);
    std::uint8_t readUInt8();
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    Bytes readBytes(std::int64_t count);
    /// Reads 2n bytes of UTF-16 big-endian and returns the text as UTF-8.
    std::string readUTF16String(std::int64_t characterCount);

private:
    template <typename T> T readFixedWidthInteger();
    void require(std::int64_t count) const;

    std::span<const std::uint8_t> data_;
    std::int64_t position_ = 0;
};

} // namespace tarvo::dsstore
