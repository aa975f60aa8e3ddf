/*
 * Checks the bytes FinderStore::serialize produces. The layout tests build whole files by hand,
 * leaf joining encoded records into a node and expectedFile placing nodes, master block and
 * allocator at given offsets, so the comparison does not depend on the reader. Other tests look at
 * single words, read the output back with FinderStore::read, or walk the address table and free
 * lists. Offsets stored in a file do not count its first four bytes, so 4 is added wherever one is
 * used as an index.
 */
#include "DSStore/FinderStore.hpp"
#include "DSStore/RecordOrder.hpp"
#include "Platform/Unicode.hpp"
#include "StoreBytes.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tarvo;
using namespace tarvo::test;
using Record = FinderStore::Record;
using Value = FinderStore::Value;
using RecordType = FinderStore::RecordType;
using FourCC = FinderStore::FourCC;

namespace {

// The bytes are borrowed: the vector pointed to must live until expectedFile returns, which is why
// the tests point at named locals.
struct Block {
    std::uint32_t offset; // allocator offset
    const Bytes* bytes;
};

/// A whole file spelled out: header, master block at 32, the given node blocks, the allocator.
Bytes expectedFile(std::uint32_t allocatorOffset, std::uint32_t allocatorSize,
                   std::vector<std::uint32_t> master, const std::vector<Block>& nodes,
                   const std::vector<std::uint32_t>& addresses,
                   const std::map<int, std::vector<std::uint32_t>>& freeLists) {
    // Each resize both zero-fills a gap and sets the next write position, so parts must come in
    // ascending offset order. A node listed after one at a higher offset would truncate the file
    // and lose bytes already written.
    Bytes file;
    putU32(file, 1);
    putAscii(file, "Bud1");
    putU32(file, allocatorOffset);
    putU32(file, allocatorSize);
    putU32(file, allocatorOffset);
    file.resize(36);
    for (auto word : master)
        putU32(file, word);
    file.resize(4 + 64);
    for (const auto& node : nodes) {
        file.resize(4 + node.offset);
        file.insert(file.end(), node.bytes->begin(), node.bytes->end());
    }
    file.resize(4 + allocatorOffset);
    putU32(file, std::uint32_t(addresses.size()));
    putU32(file, 0);
    for (std::size_t i = 0; i < 256; ++i)
        putU32(file, i < addresses.size() ? addresses[i] : 0);
    putU32(file, 1);
    // The directory's one entry is a length byte, the name, and a block number: 1, the master
    // block's index in the address table.
    file.push_back(4);
    putAscii(file, "DSDB");
    putU32(file, 1);
    // Lists are found by position alone, so a size with nothing free still writes its count word
    // of 0.
    for (int k = 0; k < 32; ++k) {
        auto list = freeLists.count(k) ? freeLists.at(k) : std::vector<std::uint32_t>{};
        putU32(file, std::uint32_t(list.size()));
        for (auto offset : list)
            putU32(file, offset);
    }
    file.resize(4 + allocatorOffset + allocatorSize);
    return file;
}

std::string hexDifference(const Bytes& actual, const Bytes& expected) {
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i])
            return "first difference at byte " + std::to_string(i);
    return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
}

// A first word of 0 marks a node without children; in an inner node it names the rightmost child.
// The header alone is 8 bytes, so even leaf({}) needs a block.
Bytes leaf(const std::vector<Bytes>& records) {
    Bytes node;
    putU32(node, 0);
    putU32(node, std::uint32_t(records.size()));
    for (const auto& record : records)
        node.insert(node.end(), record.begin(), record.end());
    return node;
}

// Padding keeps text order equal to number order up to 99, r09 before r10, and fixes names at
// three characters, which the size arithmetic relies on.
std::string nameOf(int i) { return "r" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

} // namespace

TEST(StoreWriter, EmptyStoreIsTheEightKilobyteFile) {
    Bytes root = leaf({});
    // An address packs offset and size: 0x45 is offset 64 with 5 in the low five bits, so 32 bytes
    // long. Offsets 0 to 96 are taken, and the free blocks from 96 to 2048 run without a gap up to
    // the allocator at 4096.
    Bytes expected =
        expectedFile(4096, 4096, {2, 0, 0, 1, 4096}, {{64, &root}}, {0x100C, 0x25, 0x45},
                     {{5, {96}}, {7, {128}}, {8, {256}}, {9, {512}}, {10, {1024}}, {11, {2048}}});
    ASSERT_EQ(expected.size(), 8196u);
    Bytes actual = FinderStore().serialize();
    EXPECT_TRUE(actual == expected) << hexDifference(actual, expected);
    EXPECT_TRUE(FinderStore().serialize() == actual) << "the same bytes on every call";
}

TEST(StoreWriter, TwoLeavesUnderOneRootMatchTheWorkedExample) {
    // Forty records sized so that the last one splits the leaf into 2100 and 2000 bytes around
    // a 104-byte separator: the root is then 8 + 4 + 104 = 116 bytes.
    auto size = [](int i) { return i == 19 ? 116 : i == 39 ? 120 : 104; };
    FinderStore store;
    std::vector<Bytes> left, right, separator;
    // 22 bytes surround the data: 4 for the name length, 6 for three UTF-16 units, and 4 each for
    // record type, data type and data length.
    for (int i = 39; i >= 0; --i) // added in reverse: the writer sorts
        store.add(blobRecord(nameOf(i), "Iloc", std::size_t(size(i) - 22)));
    // Records 0 to 38 make a leaf of 8 + 4068 = 4076 bytes; the last one would bring it to 4196,
    // past 4096. Record 20 moves up to the root and stays in neither leaf.
    for (int i = 0; i < 40; ++i) {
        Bytes bytes =
            recordBytes(nameOf(i), "Iloc", "blob", blobPayload(Bytes(std::size_t(size(i) - 22), 0xAB)));
        ASSERT_EQ(bytes.size(), std::size_t(size(i)));
        (i < 20 ? left : i == 20 ? separator : right).push_back(bytes);
    }
    Bytes root;
    // The right child, block 3, comes first; the left child, block 2, directly precedes the
    // separator it belongs to.
    putU32(root, 3);
    putU32(root, 1);
    putU32(root, 2);
    root.insert(root.end(), separator[0].begin(), separator[0].end());
    Bytes leftLeaf = leaf(left), rightLeaf = leaf(right);
    ASSERT_EQ(root.size(), 116u);
    ASSERT_EQ(leftLeaf.size(), 2100u);
    ASSERT_EQ(rightLeaf.size(), 2000u);

    // Blocks are numbered allocator, master, left leaf, right leaf, root. The 2100-byte leaf takes
    // a 4096-byte block, the 2000-byte leaf 2048 and the root 128. The master words are root block
    // 4, height 1, 40 records, 3 nodes and page size 4096.
    Bytes expected =
        expectedFile(12288, 4096, {4, 1, 40, 3, 4096}, {{128, &root}, {4096, &leftLeaf}, {8192, &rightLeaf}},
                     {12288 | 12, 32 | 5, 4096 | 12, 8192 | 11, 128 | 7},
                     {{6, {64}}, {8, {256}}, {9, {512}}, {10, {1024}}, {11, {2048, 10240}}});
    ASSERT_EQ(expected.size(), 16388u);
    Bytes actual = store.serialize();
    EXPECT_TRUE(actual == expected) << hexDifference(actual, expected);
}

TEST(StoreWriter, LeafSizesPickTheirBlocksAsInTheWorkedExamples) {
    // One record of 592 bytes gives a 600-byte leaf; one of 2992 a 3000-byte leaf.
    struct Case {
        std::size_t recordSize, fileSize;
        std::uint32_t leafAddress, allocatorOffset;
    };
    // A one-character name leaves 18 bytes around the data. The 600-byte leaf fits the 1024-byte
    // block below 4096; the 3000-byte leaf needs 4096 bytes, which moves the allocator to 8192 and
    // makes the file 4 + 8192 + 4096 = 12292 bytes.
    for (Case c : {Case{592, 8196, 1024 | 10, 4096}, Case{2992, 12292, 4096 | 12, 8192}}) {
        FinderStore store({blobRecord("x", "Iloc", c.recordSize - 18)});
        Bytes bytes = store.serialize();
        EXPECT_EQ(bytes.size(), c.fileSize);
        EXPECT_EQ(getU32(bytes, 8), c.allocatorOffset);
        EXPECT_EQ(getU32(bytes, 4 + c.allocatorOffset + 8 + 8), c.leafAddress) << "address of block 2";
    }
}

TEST(StoreWriter, OneByteMoreThanAPageSplitsTheLeaf) {
    // 8 + 4088 = 4096 fits one leaf; records totalling 4089 bytes do not.
    auto twoRecords = [](std::size_t secondSize) {
        return FinderStore({blobRecord("a", "Iloc", 2000 - 18), blobRecord("b", "Iloc", secondSize - 18)});
    };
    Bytes single = twoRecords(2088).serialize();
    EXPECT_EQ(getU32(single, 36), 2u);
    EXPECT_EQ(getU32(single, 40), 0u) << "height";
    EXPECT_EQ(getU32(single, 48), 1u) << "node count";

    // One of the two records becomes the root's separator, so the three nodes include a leaf
    // without records.
    Bytes split = twoRecords(2089).serialize();
    EXPECT_EQ(getU32(split, 36), 4u) << "root block";
    EXPECT_EQ(getU32(split, 40), 1u) << "height";
    EXPECT_EQ(getU32(split, 48), 3u) << "node count";
}

TEST(StoreWriter, SortsByFinderOrderAndKeepsInsertionOrderForEqualKeys) {
    auto decomposedE = std::string("e\xCC\x81"); // e + combining acute
    auto composedE = std::string("\xC3\xA9");    // é
    FinderStore store;
    store.add(blobRecord("b", "Iloc", 8));
    store.add(blobRecord("A", "Iloc", 8));
    store.add(blobRecord("a", "Iloc", 8)); // same key for the order, a different record
    store.add(blobRecord(composedE, "Iloc", 8));
    store.add(blobRecord("E", "BKGD", 8));
    store.add(blobRecord("9", "Iloc", 8));
    store.add(blobRecord("10", "Iloc", 8));
    store.add(blobRecord("_x", "Iloc", 8));
    store.add(blobRecord("Z", "Iloc", 8));

    std::vector<std::string> order;
    FinderStore written = FinderStore::read(store.serialize());
    for (const auto& record : written.records())
        order.push_back(record.filename() + "/" + record.type().fourCC().stringValue());
    // Code units after folding: digits < "_" < letters; "é" folds to "e" and sorts by type code.
    EXPECT_EQ(order, (std::vector<std::string>{"10/Iloc", "9/Iloc", "_x/Iloc", "A/Iloc", "a/Iloc", "b/Iloc",
                                               "E/BKGD", composedE + "/Iloc", "Z/Iloc"}));

    // The duplicate check is narrower than the ordering: A and a above compare equal yet are both
    // written, while spellings of é that differ only in composition are refused. The error comes
    // from serialize, not from construction.
    FinderStore duplicate(
        std::vector<Record>{blobRecord(composedE, "Iloc", 8), blobRecord(decomposedE, "Iloc", 8)});
    try {
        duplicate.serialize();
        FAIL() << "composed and decomposed names are one key";
    } catch (const FinderStore::Error& error) {
        EXPECT_STREQ(error.what(), "Write failed: Duplicate record key");
    }
}

TEST(StoreWriter, EncodesEachValueKind) {
    struct Case {
        Value value;
        Bytes payload; // data type code and payload
    };
    auto bytes = [](const std::string& code, Bytes rest) {
        Bytes out(code.begin(), code.end());
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    auto date = [](double unix) { return tarvo::dsstore::dateFromUnixSeconds(unix); };
    // Numbers are big-endian. A 16-bit value still fills four bytes, null is a zero type code with
    // no payload, and a string's length counts UTF-16 units, so é has length 1. A timestamp's last
    // two bytes are the fraction of a second.
    std::vector<Case> cases{
        {Value::uint16(65535), bytes("shor", {0, 0, 0xFF, 0xFF})},
        {Value::boolean(true), bytes("bool", {1})},
        {Value::boolean(false), bytes("bool", {0})},
        {Value::null(), Bytes{0, 0, 0, 0}},
        {Value::uint32(0x01020304), bytes("long", {1, 2, 3, 4})},
        {Value::uint64(0x0102030405060708), bytes("comp", {1, 2, 3, 4, 5, 6, 7, 8})},
        {Value::fourCC(FourCC::iconView), bytes("type", {'i', 'c', 'n', 'v'})},
        {Value::string("\xC3\xA9"), bytes("ustr", {0, 0, 0, 1, 0x00, 0xE9})},
        {Value::data({9, 8}), bytes("blob", {0, 0, 0, 2, 9, 8})},
        {Value::bookmark({7}), bytes("book", {0, 0, 0, 1, 7})},
        // 2024-01-01 00:00:00 UTC is 248,179,064,832,000 units; 0.5 s after 1904 is 32,768.
        {Value::timestamp(date(1704067200)), bytes("dutc", {0, 0, 0xE1, 0xB7, 0xB1, 0, 0, 0})},
        {Value::timestamp(date(-2082844800 + 0.5)), bytes("dutc", {0, 0, 0, 0, 0, 0, 0x80, 0})},
    };
    for (const auto& c : cases) {
        Bytes file = FinderStore({Record("f", RecordType::Case::info, c.value)}).serialize();
        Bytes expected = recordBytes("f", "info", "", {});
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        // The record follows the 8-byte header of the leaf at offset 64. The largest leaf here is
        // 8 + 10 + 4 + 8 = 30 bytes, so it fits the same 32-byte block as an empty one.
        Bytes actual(file.begin() + 4 + 64 + 8, file.begin() + 4 + 64 + 8 + std::ptrdiff_t(expected.size()));
        EXPECT_TRUE(actual == expected) << c.value.description();
        EXPECT_EQ(FinderStore::read(file).records().at(0).value(), c.value) << c.value.description();
    }
}

TEST(StoreWriter, RefusesWhatHasNoEncoding) {
    struct Case {
        std::vector<Record> records;
        const char* message;
    };
    auto before1904 = tarvo::dsstore::dateFromUnixSeconds(-2082844801);
    // The explicit length 3 keeps the null inside the first name; without it the string would end
    // there as a plain a. The third case misses the page by one byte, 8 + 4089 = 4097, and the
    // fourth by four, 12 + 4088 = 4100.
    std::vector<Case> cases{
        {{Record(std::string("a\0b", 3), RecordType::Case::info, Value::null())},
         "Filename contains a null character"},
        {{Record("a", RecordType::Case::info, Value::timestamp(before1904))},
         "Date is outside supported range"},
        {{blobRecord("a", "Iloc", 4089 - 18)}, "Record exceeds B-tree page size"},
        // The 4088-byte record fits a leaf but becomes the separator, 4 bytes larger in the root.
        {{blobRecord("a", "Iloc", 10), blobRecord("b", "Iloc", 4088 - 18)}, "Node exceeds page size"},
        {{Record("\xFF", RecordType::Case::info, Value::null())}, "Filename is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        try {
            FinderStore(c.records).serialize();
            ADD_FAILURE() << c.message;
        } catch (const FinderStore::Error& error) {
            EXPECT_EQ(error.kind(), FinderStore::Error::Kind::writeFailed);
            EXPECT_EQ(error.what(), std::string("Write failed: ") + c.message);
        }
    }
    EXPECT_NO_THROW(FinderStore({blobRecord("a", "Iloc", 4088 - 18)}).serialize()) << "4088 bytes fit";
    EXPECT_NO_THROW(FinderStore({Record("", RecordType::Case::info, Value::null())}).serialize())
        << "empty name";
}

TEST(StoreWriter, BlocksAndFreeBlocksAreAlignedAndInsideTheFile) {
    FinderStore store;
    for (int i = 0; i < 300; ++i)
        store.add(blobRecord("file" + std::to_string(i), "Iloc", std::size_t(10 + i % 200)));
    Bytes file = store.serialize();
    std::uint32_t allocator = getU32(file, 8);
    std::uint32_t count = getU32(file, 4 + allocator);
    std::uint64_t end = file.size() - 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The low five bits are the base-2 logarithm of the size and the rest is the offset, which
        // works because offsets are multiples of 32.
        std::uint32_t address = getU32(file, 4 + allocator + 8 + 4 * i);
        std::uint64_t size = std::uint64_t(1) << (address & 31), offset = address & ~31u;
        EXPECT_EQ(offset % size, 0u) << "block " << i;
        EXPECT_LE(offset + size, end) << "block " << i;
    }
    // The table is padded to whole groups of 256 addresses: 256 blocks take 256 entries, 257 would
    // take 512.
    std::size_t tableLength = (count + 255) / 256 * 256;
    // Skips the leading word, the allocator's two header words, the table, the directory count,
    // and its entry of 1 + 4 + 4 bytes.
    std::size_t position = 4 + allocator + 8 + 4 * tableLength + 4 + 9;
    // The position carries over from list to list, so every entry must be consumed. Nothing
    // smaller than 32 bytes may be listed, hence k of at least 5.
    for (int k = 0; k < 32; ++k) {
        std::uint32_t entries = getU32(file, position);
        position += 4;
        for (std::uint32_t j = 0; j < entries; ++j, position += 4) {
            std::uint64_t offset = getU32(file, position);
            EXPECT_GE(k, 5);
            EXPECT_EQ(offset % (std::uint64_t(1) << k), 0u);
            EXPECT_LE(offset + (std::uint64_t(1) << k), end);
        }
    }
}

TEST(StoreWriter, CachedOrderAgreesWithThePlatformOrder) {
    // Folding that brings out letters or marks of its own: ypogegrammeni, dotted capital I,
    // sharp s, a ligature, the Kelvin sign, a letter outside the BMP.
    const std::vector<std::string> names{"\xE1\xBE\xB3",
                                         "\xCE\xB1\xCE\xB9",
                                         "\xC4\xB0x",
                                         "ix",
                                         "\xC3\x9F",
                                         "ss",
                                         "\xEF\xAC\x83",
                                         "ffi",
                                         "\xE2\x84\xAA",
                                         "k",
                                         "\xF0\x9D\x90\x80",
                                         "\xEF\xBF\xBD",
                                         "Z",
                                         "a"};
    // All 196 ordered pairs are compared, so each pair is tried in both directions and each name
    // against itself. The type code is the same throughout, leaving the filename to decide.
    for (const auto& a : names)
        for (const auto& b : names) {
            auto record = [](const std::string& name) {
                return Record(name, RecordType::Case::info, Value::null());
            };
            EXPECT_EQ(tarvo::dsstore::compareRecords(record(a), record(b)),
                      tarvo::compareIgnoringCaseAndDiacritics(a, b))
                << a << " / " << b;
        }
}
