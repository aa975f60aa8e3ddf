/*
 * Appends big-endian integers and text to the end of one byte vector; the UTF-16 writer goes
 * through the 16-bit one.
 */
#include "DSStore/BinaryWriter.hpp"

namespace tarvo::dsstore {

BinaryWriter::Error::Error(Kind kind) : tarvo::Error("Invalid ASCII string"), kind_(kind) {}

void BinaryWriter::writeUInt16(std::uint16_t value) {
    data_.push_back(static_cast<std::uint8_t>(value >> 8));
    data_.push_back(static_cast<std::uint8_t>(value));
}

void BinaryWriter::writeUInt32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        data_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void BinaryWriter::writeUInt64(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8)
        data_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void BinaryWriter::writeUTF16String(std::u16string_view text) {
    data_.reserve(data_.size() + 2 * text.size());
    for (char16_t unit : text)
        writeUInt16(static_cast<std::uint16_t>(unit));
}

void BinaryWriter::writeASCIIString(std::string_view text) {
    // Checking every character before the insert is what leaves the buffer unchanged on a throw.
    // The cast matters because plain char may be signed: 0x80 would then be negative and pass.
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7F)
            throw Error(Error::Kind::invalidASCIIString);
    data_.insert(data_.end(), text.begin(), text.end());
}

void BinaryWriter::writePadding(std::size_t offset) {
    // Without this test, resize would cut a longer buffer down to the offset.
    if (data_.size() < offset)
        data_.resize(offset, 0);
}

} // namespace tarvo::dsstore
