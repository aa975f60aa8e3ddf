/*
 * Pins the lowest layer of the store format: bounds-checked big-endian reads, big-endian appends,
 * and block addresses that pack an offset and a size into one number. The reader shares one
 * position between its calls, so the order of the reads and seeks matters in its test.
 */
#include "DSStore/BinaryReader.hpp"
#include "DSStore/BinaryWriter.hpp"
#include "DSStore/BuddyAllocator.hpp"

#include <gtest/gtest.h>

using namespace tarvo::dsstore;

TEST(BinaryReader, BoundsAndPositions) {
    // Holds the integer 5, the letter A as 00 41, then D8 00 followed by 00 41, which is a
    // surrogate without its partner. That makes ten bytes, so 10 is the last valid position.
    Bytes data{0x00, 0x00, 0x00, 0x05, 0x00, 0x41, 0xD8, 0x00, 0x00, 0x41};
    BinaryReader reader(data);
    EXPECT_EQ(reader.readUInt32(), 5u);
    EXPECT_EQ(reader.readUTF16String(0), "");
    EXPECT_EQ(reader.position(), 4);
    EXPECT_EQ(reader.readUTF16String(1), "A");
    try {
        reader.readUTF16String(2); // a high surrogate followed by a letter
        FAIL();
    } catch (const BinaryReader::Error& error) {
        EXPECT_STREQ(error.what(), "Invalid UTF-16 string");
    }
    EXPECT_EQ(reader.position(), 10) << "the bad text stays consumed";

    reader.seek(10);
    EXPECT_NO_THROW(reader.skip(0));
    EXPECT_THROW(reader.readUInt8(), BinaryReader::Error);
    // Returns the message of the failing call and checks that the position didn't move, unlike
    // after the undecodable text above.
    auto failure = [&](auto call) {
        std::int64_t before = reader.position();
        try {
            call();
        } catch (const BinaryReader::Error& error) {
            EXPECT_EQ(reader.position(), before);
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(failure([&] { reader.seek(11); }), "Invalid seek offset");
    EXPECT_EQ(failure([&] { reader.seek(-1); }), "Invalid seek offset");
    EXPECT_EQ(failure([&] { reader.skip(-1); }), "Invalid skip length");
    reader.seek(8);
    EXPECT_EQ(failure([&] { reader.readUInt32(); }), "Unexpected end of data");
    EXPECT_EQ(failure([&] { reader.readBytes(INT64_MAX); }), "Unexpected end of data");
    // This count is 2^62, and doubling it to get bytes gives 2^63, one more than a signed 64-bit
    // number holds.
    EXPECT_EQ(failure([&] { reader.readUTF16String(INT64_MAX / 2 + 1); }), "Invalid UTF-16 string");
    EXPECT_EQ(failure([&] { reader.readUTF16String(-1); }), "Invalid UTF-16 string");
    EXPECT_EQ(failure([&] { reader.readUInt64(); }), "Unexpected end of data");
}

TEST(BinaryWriter, AppendsBigEndianFields) {
    BinaryWriter writer;
    writer.writeUInt32(0x01020304);
    writer.writeUTF16String(u"\u00e9");
    writer.writeASCIIString("DSDB");
    EXPECT_THROW(writer.writeASCIIString("D\xC3\xA9"), BinaryWriter::Error);
    // The argument is a target length, not an amount: ten bytes are already written, so 4 adds
    // nothing and 12 adds two.
    writer.writePadding(4);
    EXPECT_EQ(writer.data(), (Bytes{1, 2, 3, 4, 0x00, 0xE9, 'D', 'S', 'D', 'B'}));
    writer.writePadding(12);
    EXPECT_EQ(writer.size(), 12u);
}

TEST(BuddyAllocator, DecodesAndChecksAddresses) {
    // The low five bits are the exponent of the size and the rest is the offset: 0x0C gives 2^12 =
    // 4096, which leaves 0x1000.
    auto range = BuddyAllocator::decodeAddress(0x0000100C);
    EXPECT_EQ(range.offset, 4096u);
    EXPECT_EQ(range.size, 4096u);
    EXPECT_EQ(BuddyAllocator::decodeAddress(31).size, 0x80000000u);

    BuddyAllocator allocator;
    // Block offsets come out four higher than the decoded address. Entry 1 decodes to 16 bytes,
    // which is refused while 32 at the same offset passes. Entry 2 claims 8192 bytes at 4128,
    // which is no multiple of its size, and entry 3 is empty.
    allocator.blockAddresses = {0x0000100C, 0x00000024, 0x0000102D, 0, 0x25};
    EXPECT_EQ(allocator.blockOffset(0).offset, 4100);
    EXPECT_EQ(allocator.blockOffset(0).size, 4096);
    EXPECT_EQ(allocator.blockOffset(4).offset, 36) << "no count: the table limits the number";
    for (std::int64_t bad : {1, 2, 3, -1, 5})
        EXPECT_THROW(allocator.blockOffset(bad), BuddyAllocator::Error) << bad;
    allocator.blockCount = 4;
    EXPECT_THROW(allocator.blockOffset(4), BuddyAllocator::Error);
}
