/*
 * Reads big-endian integers, byte runs and UTF-16 text from a buffer through one moving position.
 * Reads check the remaining length before they touch the data or advance, so one that runs past
 * the end throws and leaves the position where it was.
 */
#include "DSStore/BinaryReader.hpp"

#include "Platform/Unicode.hpp"

#include <limits>

namespace tarvo::dsstore {

namespace {

const char* messageFor(BinaryReader::Error::Kind kind) {
    using K = BinaryReader::Error::Kind;
    switch (kind) {
    case K::unexpectedEnd:
        return "Unexpected end of data";
    case K::invalidOffset:
        return "Invalid seek offset";
    case K::invalidSkip:
        return "Invalid skip length";
    case K::invalidASCIIString:
        return "Invalid ASCII string";
    case K::invalidUTF16String:
        return "Invalid UTF-16 string";
    }
    return "";
}

} // namespace

BinaryReader::Error::Error(Kind kind) : tarvo::Error(messageFor(kind)), kind_(kind) {}

// A negative count passes this check, so callers taking a signed count reject negatives first.
void BinaryReader::require(std::int64_t count) const {
    // Compared as "count > remaining" so that no sum can overflow.
    if (count > remaining())
        throw Error(Error::Kind::unexpectedEnd);
}

void BinaryReader::seek(std::int64_t offset) {
    // An offset equal to the size is allowed: it puts the position at the end, where nothing
    // remains.
    if (offset < 0 || offset > size())
        throw Error(Error::Kind::invalidOffset);
    position_ = offset;
}

void BinaryReader::skip(std::int64_t count) {
    if (count < 0)
        throw Error(Error::Kind::invalidSkip);
    require(count);
    position_ += count;
}

// The first byte ends up highest: 0x01 0x02 read as 16 bits gives 0x0102.
template <typename T> T BinaryReader::readFixedWidthInteger() {
    require(sizeof(T));
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value << 8 | data_[std::size_t(position_) + i]);
    position_ += sizeof(T);
    return value;
}

std::uint8_t BinaryReader::readUInt8() { return readFixedWidthInteger<std::uint8_t>(); }
std::uint32_t BinaryReader::readUInt32() { return readFixedWidthInteger<std::uint32_t>(); }
std::uint64_t BinaryReader::readUInt64() { return readFixedWidthInteger<std::uint64_t>(); }

Bytes BinaryReader::readBytes(std::int64_t count) {
    if (count < 0)
        throw Error(Error::Kind::invalidSkip);
    require(count);
    auto first = data_.begin() + position_;
    Bytes bytes(first, first + count);
    position_ += count;
    return bytes;
}

// The count is in UTF-16 units, so a surrogate pair counts as two. When the conversion fails, the
// position has already moved past the text.
std::string BinaryReader::readUTF16String(std::int64_t characterCount) {
    // Half the maximum is the limit so that doubling the count below cannot overflow.
    if (characterCount < 0 || characterCount > std::numeric_limits<std::int64_t>::max() / 2)
        throw Error(Error::Kind::invalidUTF16String);
    // Reading first means an oversized count throws before the string is allocated.
    Bytes bytes = readBytes(characterCount * 2);
    std::u16string units(std::size_t(characterCount), u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    auto text = utf16ToUtf8(units);
    if (!text)
        throw Error(Error::Kind::invalidUTF16String);
    return *text;
}

} // namespace tarvo::dsstore
