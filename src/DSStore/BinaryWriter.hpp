#pragma once

#include "DSStore/Basics.hpp"
#include "Platform/Error.hpp"

#include <cstdint>
#include <string_view>

namespace tarvo::dsstore {

/// A growing byte buffer that big-endian fields are appended to.
class BinaryWriter {
public:
    class Error : public tarvo::Error {
    public:
        enum class Kind { invalidASCIIString };
        explicit Error(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }
    std::size_t size() const { return data_.size(); }

    void writeUInt8(std::uint8_t value) { data_.push_back(value); }
    void writeUInt16(std::uint16_t value);
    void writeUInt32(std::uint32_t value);
    void writeUInt64(std::uint64_t value);
    void writeBytes(const Bytes& bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }
    /// Each code unit as two bytes, big-endian; no length, byte-order mark or terminator.
    void writeUTF16String(std::u16string_view text);
    /// The text's bytes; fails, appending nothing, when a character is not ASCII.
    void writeASCIIString(std::string_view text);
    /// Zero bytes until the buffer is `offset` long; nothing when it already is or is longer.
    void writePadding(std::size_t offset);

private:
    Bytes data_;
};

} // namespace tarvo::dsstore
