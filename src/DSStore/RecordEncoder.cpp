/*
 * Turns one record into bytes, in a fixed order: name length, name, type code, then the value with
 * its own data type code. Texts are converted from UTF-8 to UTF-16 and their lengths count 16-bit
 * units, while lengths of binary payloads count bytes. Whatever cannot be encoded throws. The
 * writer is local to the call, so a failure halfway hands no partial record to the caller.
 */
#include "DSStore/RecordEncoder.hpp"

#include "DSStore/BinaryWriter.hpp"
#include "DSStore/PlistCodec.hpp"
#include "DSStore/StoreError.hpp"
#include "Platform/Unicode.hpp"

namespace tarvo::dsstore {

namespace {

// Lengths are stored in 32 bits, so the largest that fits is 4294967295; this first value beyond
// it is refused.
constexpr std::uint64_t lengthLimit = std::uint64_t(1) << 32;

[[noreturn]] void fail(const char* message) { throw StoreError::writeFailed(message); }

// Checks the size before narrowing it to 32 bits, where a larger one would wrap round to a wrong
// length. The caller supplies the message, as several kinds of value share this layout.
void writeLengthPrefixed(BinaryWriter& writer, FourCC dataType, const Bytes& bytes, const char* tooLarge) {
    if (bytes.size() >= lengthLimit)
        fail(tooLarge);
    writer.writeUInt32(dataType.rawValue);
    writer.writeUInt32(static_cast<std::uint32_t>(bytes.size()));
    writer.writeBytes(bytes);
}

void writeValue(BinaryWriter& writer, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::boolean:
        writer.writeUInt32(FourCC::bool_.rawValue);
        // A boolean's payload is a single byte, unlike the four bytes of the other small values.
        writer.writeUInt8(*value.asBoolean() ? 1 : 0);
        return;
    case Value::Kind::uint32:
        writer.writeUInt32(FourCC::long_.rawValue);
        writer.writeUInt32(*value.asUInt32());
        return;
    case Value::Kind::uint16:
        writer.writeUInt32(FourCC::shor.rawValue);
        // A 16-bit value still takes four bytes in the record, so writing two would shift
        // everything after it.
        writer.writeUInt32(*value.asUInt16());
        return;
    case Value::Kind::uint64:
        writer.writeUInt32(FourCC::comp.rawValue);
        writer.writeUInt64(*value.asUInt64());
        return;
    case Value::Kind::timestamp: {
        // A date may have no representation in these units, so the conversion is checked before
        // its type code is written.
        auto units = macEpochTimeUnits(*value.asTimestamp());
        if (!units)
            fail("Date is outside supported range");
        writer.writeUInt32(FourCC::dutc.rawValue);
        writer.writeUInt64(*units);
        return;
    }
    case Value::Kind::fourCC:
        writer.writeUInt32(FourCC::type.rawValue);
        writer.writeUInt32(value.asFourCC()->rawValue);
        return;
    case Value::Kind::string: {
        auto units = utf8ToUtf16(*value.asString());
        if (!units)
            fail("String is not valid UTF-8");
        // Counts UTF-16 units, not bytes or characters: an emoji outside the basic plane takes
        // four bytes in UTF-8 but counts as 2 here.
        if (units->size() >= lengthLimit)
            fail("String is too long");
        writer.writeUInt32(FourCC::ustr.rawValue);
        writer.writeUInt32(static_cast<std::uint32_t>(units->size()));
        writer.writeUTF16String(*units);
        return;
    }
    case Value::Kind::data:
        writeLengthPrefixed(writer, FourCC::blob, *value.asData(), "Blob is too large");
        return;
    case Value::Kind::bookmark:
        writeLengthPrefixed(writer, FourCC::book, *value.asBookmark(), "Bookmark is too large");
        return;
    case Value::Kind::propertyList:
        // Property lists are serialised first and stored under the same code as plain data, so the
        // data type code does not tell the two apart. A failure in serialising leaves here as its
        // own kind of store error.
        writeLengthPrefixed(writer, FourCC::blob, value.asPropertyList()->serialized(), "Plist is too large");
        return;
    case Value::Kind::null:
        // The type code stands alone, with no length or payload after it.
        writer.writeUInt32(FourCC::null.rawValue);
        return;
    }
}

} // namespace

Bytes RecordEncoder::encode(const Record& record) {
    const std::string& filename = record.filename();
    // A null character is valid UTF-8 and would pass the conversion below, so it needs its own
    // check.
    if (filename.find('\0') != std::string::npos)
        fail("Filename contains a null character");
    auto name = utf8ToUtf16(filename);
    if (!name)
        fail("Filename is not valid UTF-8");
    if (name->size() >= lengthLimit)
        fail("Filename is too long");
    BinaryWriter writer;
    writer.writeUInt32(static_cast<std::uint32_t>(name->size()));
    writer.writeUTF16String(*name);
    writer.writeUInt32(record.type().fourCC().rawValue);
    writeValue(writer, record.value());
    return writer.take();
}

} // namespace tarvo::dsstore
