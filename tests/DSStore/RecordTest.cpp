/*
 * Builds records in memory and checks what their getters make of raw value bytes, then how a store
 * edits its record list. The record and ascii helpers turn a four-character type and a payload
 * into a Record, and the getters for position, background, bounds and path answer with an empty
 * optional when the value does not fit. The last two tests cover identity (id, equality, hash) and
 * the order of records after removals and additions.
 */
#include "DSStore/FinderStore.hpp"

#include <gtest/gtest.h>

using namespace tarvo;
using Record = FinderStore::Record;
using RecordType = FinderStore::RecordType;
using Value = FinderStore::Value;
using FourCC = FinderStore::FourCC;
using Bytes = FinderStore::Bytes;
using Position = std::pair<std::int64_t, std::int64_t>;

namespace {

// The optional from fromString is dereferenced directly, so type has to be a code that it accepts.
Record record(const char* type, Value value, const std::string& name = "f") {
    return Record(name, RecordType(*FourCC::fromString(type)), std::move(value));
}

Bytes ascii(const std::string& text, Bytes rest = {}) {
    Bytes bytes(text.begin(), text.end());
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

} // namespace

TEST(Record, IconPosition) {
    // Seven bytes are one short of the two 32-bit words a position needs.
    EXPECT_EQ(record("Iloc", Value::data(Bytes(7, 0))).iconPosition(), std::nullopt);
    // Bytes after the first eight have no effect on the result.
    EXPECT_EQ(record("Iloc", Value::data({0, 0, 0, 10, 0, 0, 0, 20, 9, 9, 9, 9, 9, 9, 9, 9})).iconPosition(),
              Position(10, 20));
    // The words are unsigned: 0xFFFFFFFF is 4294967295, not -1, which is why Position holds 64-bit
    // numbers.
    EXPECT_EQ(record("Iloc", Value::data({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})).iconPosition(),
              Position(4294967295, 1));
    // Eight bytes would be enough, but the value has to be of the data kind.
    EXPECT_EQ(record("Iloc", Value::bookmark(Bytes(8, 0))).iconPosition(), std::nullopt);
    EXPECT_EQ(record("BKGD", Value::data(Bytes(8, 0))).iconPosition(), std::nullopt) << "wrong type";
}

TEST(Record, Background) {
    using B = FinderStore::BackgroundType;
    struct Case {
        Bytes bytes;
        std::optional<B> expected;
    };
    // A colour is the tag and three big-endian 16-bit parts, so five bytes after "ClrB" are one
    // short, while the trailing 7, 7 is ignored. Tags match by exact case, and the last entry is
    // four bytes long without being ASCII.
    for (const auto& c : std::vector<Case>{
             {ascii("ClrB", {0, 1, 0, 2, 0}), std::nullopt},
             {ascii("ClrB", {0, 1, 0, 2, 0xFF, 0xFF, 7, 7}), B::color(1, 2, 65535)},
             {ascii("DefB"), B::defaultBackground()},
             {ascii("PctB"), B::picture()},
             {ascii("defB"), std::nullopt},
             {ascii("Def"), std::nullopt},
             {Bytes{0xC3, 0xA9, 'f', 'B'}, std::nullopt},
         })
        EXPECT_EQ(record("BKGD", Value::data(c.bytes)).backgroundType(), c.expected);
}

TEST(Record, WindowBounds) {
    // Four big-endian 16-bit numbers: 10, 20, 0x0100 = 256 and 0xFFFF = 65535. The width is the
    // fourth less the second, 65535 - 20 = 65515.
    Bytes eight{0, 10, 0, 20, 0x01, 0, 0xFF, 0xFF};
    auto bounds = record("fwi0", Value::data(eight)).windowBounds();
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, (FinderStore::WindowBounds{10, 20, 256, 65535, std::nullopt}));
    EXPECT_EQ(bounds->width(), 65515);
    Bytes sixteen = eight;
    // The explicit length 8 keeps the four NUL bytes, which a string made from the bare literal
    // would lose.
    for (char c : std::string("icnv\0\0\0\0", 8))
        sixteen.push_back(std::uint8_t(c));
    EXPECT_EQ(record("fwi0", Value::data(sixteen)).windowBounds()->viewStyle, FourCC::iconView);
    Record custom(".", RecordType::custom(FourCC::literal("fwi0")), Value::data(eight));
    EXPECT_TRUE(custom.windowBounds()) << "a custom type with the same code reads alike";
    EXPECT_FALSE(record("fwi0", Value::data(Bytes(7, 0))).windowBounds());
}

TEST(Record, PathValue) {
    // A leading slash is added when it is missing and not doubled when present, so an empty string
    // becomes "/".
    EXPECT_EQ(record("ptbL", Value::string("Users/me")).pathValue(), "/Users/me");
    EXPECT_EQ(record("ptbL", Value::string("/Users/me")).pathValue(), "/Users/me");
    EXPECT_EQ(record("ptbL", Value::string("")).pathValue(), "/");
    EXPECT_EQ(record("ptbL", Value::data(ascii("Users/me"))).pathValue(), "/Users/me");
    // 0xFF cannot occur in UTF-8, so these bytes give no path.
    EXPECT_EQ(record("ptbL", Value::data({0xFF, 0xFE})).pathValue(), std::nullopt);
    EXPECT_EQ(record("ptbL", Value::uint32(1)).pathValue(), std::nullopt);
}

TEST(Record, IdentityDescriptionAndEquality) {
    Record folder(".", RecordType::Case::browserWindowSettings, Value::boolean(true));
    EXPECT_EQ(folder.id(), ".-bwsp");
    EXPECT_TRUE(folder.isDirectoryRecord());
    EXPECT_EQ(Record("Applications", RecordType::Case::iconLocation, Value::null()).id(),
              "Applications-Iloc");
    EXPECT_EQ(Record("a", RecordType::Case::iconLocation, Value::uint32(1)).description(),
              "FinderStore.Record(filename: \"a\", type: Iloc, value: uint32(1))");

    // U+00E9 and "e" followed by U+0301 are canonically equivalent names, so the records are
    // equal, and their hashes must then agree or hashed containers would treat them as two. Case
    // still counts, as the "E" record shows.
    Record composed("\xC3\xA9", RecordType::Case::iconLocation, Value::uint32(1));
    Record decomposed("e\xCC\x81", RecordType::custom(FourCC::literal("Iloc")), Value::uint32(1));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());
    EXPECT_NE(composed, Record("E\xCC\x81", RecordType::Case::iconLocation, Value::uint32(1)));
}

TEST(FinderStore, EditingKeepsTheSurvivorsInOrder) {
    // Each entry ends in a space, hence the trailing space in the expected strings.
    auto names = [](const FinderStore& store) {
        std::string text;
        for (const auto& r : store.records())
            text += r.filename() + "/" + r.type().fourCC().stringValue() + " ";
        return text;
    };
    // Edits change the store in place, so a new one is made for each check. "a" has two records,
    // which tells removal by name from removal by type.
    auto sample = [] {
        return FinderStore({record("Iloc", Value::null(), "a"), record("Iloc", Value::null(), "b"),
                            record("cmmt", Value::string("x"), "a"), record("Iloc", Value::null(), "c")});
    };
    FinderStore store = sample();
    store.removeRecords("a");
    EXPECT_EQ(names(store), "b/Iloc c/Iloc ");
    store = sample();
    store.removeComment("a");
    EXPECT_EQ(names(store), "a/Iloc b/Iloc c/Iloc ");
    store = sample();
    store.remove("c", RecordType::Case::iconLocation);
    // Removing a key that is not there changes nothing.
    store.remove("zzz", RecordType::Case::iconLocation);
    EXPECT_EQ(names(store), "a/Iloc b/Iloc a/cmmt ");
    store = sample();
    // Adding an existing name and type drops the old record and appends the new one, so a/Iloc
    // moves from first to last while a/cmmt stays.
    store.add(record("Iloc", Value::uint32(5), "a"));
    EXPECT_EQ(names(store), "b/Iloc a/cmmt c/Iloc a/Iloc ");
    EXPECT_EQ(store.records().back().value(), Value::uint32(5));
    store.add(record("Iloc", Value::uint32(6), "A"));
    EXPECT_EQ(store.records().size(), 5u) << "another case is another file";

    EXPECT_EQ(
        FinderStore({record("Iloc", Value::uint32(1), "a")}).description(),
        "FinderStore with 1 record:\n  FinderStore.Record(filename: \"a\", type: Iloc, value: uint32(1))\n");
}
