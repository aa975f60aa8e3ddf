/*
 * Pins the value layer of the store: four-character codes, record types built on them, and the
 * tagged values and property-list trees that records carry. Equality and hashing are tested
 * together, because equal keys with different hashes would break any hashed look-up. The last test
 * sends a tree through writing and reading a whole store, so it relies on the strict equality the
 * earlier tests establish.
 */
#include "DSStore/FinderStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace tarvo;
using FourCC = FinderStore::FourCC;
using RecordType = FinderStore::RecordType;
using Value = FinderStore::Value;
using PlistValue = FinderStore::PlistValue;

TEST(FourCC, FromTextNeedsFourASCIICharacters) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> raw;
    };
    // Length is counted in bytes and each byte must be ASCII: the third bad text has exactly four
    // bytes but ends in a two-byte letter. Four zero bytes are a valid code with the raw value 0,
    // which differs from no code at all.
    for (const auto& c : std::vector<Case>{{"BKGD", 0x424B4744},
                                           {"abc", std::nullopt},
                                           {"abcde", std::nullopt},
                                           {"ab\xC3\xA9", std::nullopt},
                                           {"abc\r\n", std::nullopt}, // four characters, five bytes
                                           {std::string(4, '\0'), 0}}) {
        auto code = FourCC::fromString(c.text);
        EXPECT_EQ(code ? std::optional(code->rawValue) : std::nullopt, c.raw) << c.text;
    }
    // Every byte here is 0x80, above the ASCII range, and each one is shown as its own question
    // mark.
    EXPECT_EQ(FourCC(0x80808080).stringValue(), "????");
    EXPECT_EQ(FourCC::null.stringValue(), std::string(4, '\0'));
    EXPECT_EQ(FourCC::literal("Iloc").description(), "Iloc");
}

TEST(FourCC, JsonFormHoldsTheRawValue) {
    nlohmann::json json = FourCC::literal("BKGD");
    // The number is the four letters read as big-endian bytes: 0x424B4744 is 1112229700.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"rawValue": 1112229700})"));
    EXPECT_EQ(json.get<FourCC>(), FourCC::literal("BKGD"));
    EXPECT_EQ(nlohmann::json::parse(R"({"rawValue": 7, "extra": 1})").get<FourCC>(), FourCC(7));
    // A missing key, a negative number, 2^32 (one above the largest code) and a number given as
    // text all throw, so nothing is wrapped or converted silently.
    for (const char* bad :
         {R"({})", R"({"rawValue": -1})", R"({"rawValue": 4294967296})", R"({"rawValue": "1"})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<FourCC>(), nlohmann::json::exception) << bad;
}

TEST(RecordType, CatalogueCodesAndCustomCodes) {
    RecordType iloc(FourCC::literal("Iloc"));
    EXPECT_EQ(iloc.kind(), RecordType::Case::iconLocation);
    EXPECT_EQ(iloc.displayName(), "Icon Location");
    // Codes are case-sensitive. One that isn't in the catalogue becomes a custom type and shows
    // its own four letters as its name.
    RecordType lower(FourCC::literal("iloc"));
    EXPECT_EQ(lower.kind(), RecordType::Case::custom);
    EXPECT_EQ(lower.displayName(), "iloc");

    // A custom type whose code is known equals the catalogue case, so the hashes must agree too or
    // a hashed container would treat them as two keys.
    RecordType customBackground = RecordType::custom(FourCC::literal("BKGD"));
    EXPECT_EQ(customBackground, RecordType(RecordType::Case::background));
    EXPECT_EQ(std::hash<RecordType>()(customBackground),
              std::hash<RecordType>()(RecordType::Case::background));
    // The two size predicates are separate: logicalSize answers only to the first, ph1S answers to
    // the legacy one, and the code lg1S doesn't count as a current size record.
    EXPECT_FALSE(RecordType::custom(FourCC::literal("lg1S")).isSizeRecord());
    EXPECT_TRUE(RecordType(RecordType::Case::logicalSize).isSizeRecord());
    EXPECT_FALSE(RecordType(RecordType::Case::logicalSize).isLegacySizeRecord());
    EXPECT_TRUE(RecordType(FourCC::literal("ph1S")).isLegacySizeRecord());
    EXPECT_EQ(RecordType(RecordType::Case::viewStyle).fourCC(), FourCC::literal("vstl"));
}

TEST(Value, Descriptions) {
    auto onePlistKey = PlistValue::dictionary({{"k", PlistValue::integer(1)}});
    // Containers and bytes are described by their count, not their content. Quotes inside a string
    // are printed without escapes, and dates are given in UTC, also before 1970.
    std::vector<std::pair<std::string, std::string>> cases{
        {Value::uint32(1).description(), "uint32(1)"},
        {Value::uint16(7).description(), "uint16(7)"},
        {Value::uint64(18446744073709551615ull).description(), "uint64(18446744073709551615)"},
        {Value::boolean(false).description(), "boolean(false)"},
        {Value::data({1, 2, 3}).description(), "data(3 bytes)"},
        {Value::bookmark({1}).description(), "bookmark(1 bytes)"},
        {Value::string("x \"y\"").description(), "string(\"x \"y\"\")"},
        {Value::fourCC(FourCC::iconView).description(), "fourCC(icnv)"},
        {Value::null().description(), "null"},
        {Value::timestamp(dsstore::dateFromUnixSeconds(978307200)).description(),
         "timestamp(2001-01-01 00:00:00 +0000)"},
        {Value::propertyList(onePlistKey).description(), "propertyList({1 keys})"},
        {PlistValue::array({}).description(), "[0 items]"},
        {PlistValue::data({1}).description(), "<1 bytes>"},
        {PlistValue::real(0.1).description(), "0.1"},
        {PlistValue::date(dsstore::dateFromUnixSeconds(-2082844800)).description(),
         "1904-01-01 00:00:00 +0000"},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(Value, EqualityIsStructural) {
    // The kind is part of the value, so an integer and a real with the same number differ.
    EXPECT_NE(PlistValue::integer(1), PlistValue::real(1.0));
    EXPECT_EQ(PlistValue::real(0.0), PlistValue::real(-0.0));
    // The two zeros have different bits yet compare equal, so a hash taken over the raw bits would
    // fail here.
    EXPECT_EQ(PlistValue::real(0.0).hash(), PlistValue::real(-0.0).hash());
    EXPECT_NE(PlistValue::real(NAN), PlistValue::real(NAN));
    EXPECT_NE(Value::data({1, 2}), Value::bookmark({1, 2}));
    EXPECT_EQ(Value::string("\xC3\xA9"), Value::string("e\xCC\x81")) << "canonically equivalent";
    // The spellings differ in bytes, C3 A9 against 65 CC 81, so the hash has to be taken from a
    // normalised form.
    EXPECT_EQ(Value::string("\xC3\xA9").hash(), Value::string("e\xCC\x81").hash());
    EXPECT_NE(Value::string("A"), Value::string("a"));

    PlistValue::Dictionary first{{"a", PlistValue::integer(1)}, {"b", PlistValue::boolean(true)}};
    // Filled in the opposite order to show that insertion order affects neither equality nor the
    // hash. For arrays, further down, order does count.
    PlistValue::Dictionary second;
    second.emplace("b", PlistValue::boolean(true));
    second.emplace("a", PlistValue::integer(1));
    EXPECT_EQ(PlistValue::dictionary(first), PlistValue::dictionary(second));
    EXPECT_EQ(PlistValue::dictionary(first).hash(), PlistValue::dictionary(second).hash());
    EXPECT_EQ(PlistValue::dictionary({{"\xC3\xA9", PlistValue::integer(1)}}),
              PlistValue::dictionary({{"e\xCC\x81", PlistValue::integer(1)}}))
        << "keys compare canonically too";
    EXPECT_NE(PlistValue::array({PlistValue::integer(1), PlistValue::integer(2)}),
              PlistValue::array({PlistValue::integer(2), PlistValue::integer(1)}));
}

TEST(Value, TimestampUnits) {
    using dsstore::dateFromUnixSeconds;
    using dsstore::macEpochTimeUnits;
    // Units are 1/65536 of a second counted from the start of 1904, which lies 2082844800 seconds
    // before 1970. One second earlier would be negative and has no unsigned form, so it gives no
    // value.
    EXPECT_EQ(macEpochTimeUnits(dateFromUnixSeconds(-2082844800)), 0u);
    EXPECT_EQ(macEpochTimeUnits(dateFromUnixSeconds(0)), 2082844800ull * 65536);
    EXPECT_EQ(macEpochTimeUnits(dateFromUnixSeconds(-2082844801)), std::nullopt);
    EXPECT_EQ(macEpochTimeUnits(dateFromUnixSeconds(INFINITY)), std::nullopt);
    EXPECT_EQ(macEpochTimeUnits(dateFromUnixSeconds(NAN)), std::nullopt);
    // The input is 2^48 seconds. Times 65536 that is already 2^64, one more than 64 bits hold,
    // even before the distance from 1904 is added.
    EXPECT_EQ(macEpochTimeUnits(dateFromUnixSeconds(281474976710656.0)), std::nullopt) << "2^64 units";
}

TEST(PlistValue, ConvertsThroughThePlatformCodec) {
    // Integers, reals and booleans stay apart; an unsigned integer above the signed range has
    // no tree, so the blob stays data.
    PlistValue tree = PlistValue::dictionary({{"b", PlistValue::boolean(true)},
                                              {"r", PlistValue::real(2.0)},
                                              {"i", PlistValue::integer(-1)},
                                              {"d", PlistValue::date(dsstore::dateFromUnixSeconds(1e9))},
                                              {"a", PlistValue::array({PlistValue::data({1, 2})})}});
    FinderStore store(
        {FinderStore::Record(".", RecordType::Case::iconViewProperties, Value::propertyList(tree))});
    FinderStore read = FinderStore::read(store.serialize());
    // Stops the test if the value came back as something other than a tree, since the next line
    // dereferences it.
    ASSERT_TRUE(read.records()[0].value().asPropertyList());
    // Because equality separates kinds, this fails if the real 2.0 returns as the integer 2 or the
    // boolean as the number 1.
    EXPECT_EQ(*read.records()[0].value().asPropertyList(), tree);
}
