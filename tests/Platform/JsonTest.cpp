/*
 * Pins down how values become JSON text and back, and which error each bad input raises. Sample
 * and Wide carry the to_json and from_json functions that encode and decode find by argument type,
 * built on ObjectWriter and ObjectReader. Most tests parse a literal, decode it and compare either
 * the value or the kind, path and text of the DecodingError. The rest call the single readers for
 * integers, booleans, tagged cases and dates directly.
 */
#include "Platform/Json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace tarvo {
namespace {

struct Sample {
    std::string name;
    std::int64_t count = 0;
    std::optional<bool> flag;
    std::vector<std::string> tags;
    bool operator==(const Sample&) const = default;
};

// The writer gathers the members and take() hands over the finished object. A plain set() writes
// the member even when its value is empty, while setIfPresent() drops it for an empty optional.
void to_json(Json& out, const Sample& value) {
    out = json::ObjectWriter()
              .set("name", value.name)
              .set("count", value.count)
              .setIfPresent("flag", value.flag)
              .set("tags", value.tags)
              .take();
}

// required() throws when the member is absent or null; optional() gives nullopt for both. A member
// that is not asked for is ignored.
void from_json(const Json& in, Sample& value) {
    json::ObjectReader reader(in);
    value.name = reader.required<std::string>("name");
    value.count = reader.required<std::int64_t>("count");
    value.flag = reader.optional<bool>("flag");
    value.tags = reader.required<std::vector<std::string>>("tags");
}

// Gives back the error so that a test can look at several of its properties. If the text decodes
// after all, the test is marked as failed and a placeholder error is returned, so the caller's own
// checks still run.
DecodingError decodeError(const std::string& text) {
    try {
        json::decode<Sample>(json::parse(text));
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << text;
    return DecodingError(DecodingError::Kind::dataCorrupted, "");
}

TEST(Json, AbsentOptionalIsLeftOutAndMissingOrNullReadAsAbsent) {
    Sample sample{"a/b", 3, std::nullopt, {}};
    EXPECT_EQ(json::dump(json::encode(sample)), R"({"count":3,"name":"a/b","tags":[]})");
    for (const char* text :
         {R"({"name":"x","count":1,"tags":[]})", R"({"name":"x","count":1,"tags":[],"flag":null})",
          R"({"name":"x","count":1,"tags":[],"unknown":{"deep":[1]}})"}) {
        EXPECT_EQ(json::decode<Sample>(json::parse(text)), (Sample{"x", 1, std::nullopt, {}})) << text;
    }
    EXPECT_EQ(json::decode<Sample>(json::parse(R"({"name":"x","count":1,"tags":["t"],"flag":false})")).flag,
              false);
}

/// A record far larger than the bytes of one element of a JSON array ("0,").
struct Wide {
    // 512 words of 8 bytes make 4096 bytes an element, so 2^20 elements would take 2^32 bytes.
    std::array<std::uint64_t, 512> words{};
};

// No member is read: building the reader is what refuses a value that is not an object, here the
// number 0.
void from_json(const Json& in, Wide&) { json::ObjectReader reader(in); }

TEST(Json, ALongArrayOfWrongElementsFailsAtItsFirstWithoutTakingRoomForAll) {
    // Room for every element ahead of decoding would be 4 GiB here, for 2 MiB of input.
    std::string text = "[0";
    // Starts at 1 because the opening text already holds the first element, which makes 2^20 in
    // all.
    for (int i = 1; i < (1 << 20); ++i)
        text += ",0";
    text += "]";
    const Json value = json::parse(text);
    try {
        json::decode<std::vector<Wide>>(value);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    }
}

TEST(Json, RequiredMembersNameTheirKeyAndPath) {
    auto missing = decodeError(R"({"count":1,"tags":[]})");
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_STREQ(missing.what(), R"(No value associated with key "name".)");

    // A null is told apart from a missing key: the kind is valueNotFound and the path ends in the
    // key itself.
    auto null = decodeError(R"({"name":null,"count":1,"tags":[]})");
    EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(null.codingPathText(), "name");

    auto element = decodeError(R"({"name":"x","count":1,"tags":["a",2]})");
    EXPECT_EQ(element.kind(), DecodingError::Kind::typeMismatch);
    // The path joins keys and array positions with dots, counting from 0, so the number 2 in
    // second place is "tags.1".
    EXPECT_EQ(element.codingPathText(), "tags.1");
    EXPECT_EQ(element.detailedText(), "Expected to decode String but found a number instead. (at tags.1)");

    EXPECT_EQ(decodeError(R"(["not an object"])").kind(), DecodingError::Kind::typeMismatch);
}

TEST(Json, IntegersAreExactSignedSixtyFourBit) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // A number counts as an integer by its value, not its spelling: 2.0 and 1e2 are taken, 1.5 is
    // not. The bounds are exact: 9223372036854775807 is 2^63 - 1 and passes, one more is refused
    // and does not wrap to a negative number.
    const Case cases[] = {
        {"42", 42},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1.5", std::nullopt},
        {"2.0", 2},
        {"1e2", 100},
        {"1e19", std::nullopt},
        {"9223372036854775807.0", std::nullopt}, // rounds to 2^63 as a double
        {"true", std::nullopt},
        {"\"7\"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = json::parse(c.text);
        if (c.expected) {
            EXPECT_EQ(json::readInt64(value), *c.expected) << c.text;
        } else {
            EXPECT_THROW(json::readInt64(value), DecodingError) << c.text;
        }
    }
}

TEST(Json, BooleansAreOnlyTrueAndFalse) {
    EXPECT_TRUE(json::readBool(json::parse("true")));
    EXPECT_FALSE(json::readBool(json::parse("false")));
    // Numbers, strings and null are not converted to a truth value.
    for (const char* text : {"1", "0", "\"true\"", "null"})
        EXPECT_THROW(json::readBool(json::parse(text)), DecodingError) << text;
}

TEST(Json, TaggedVariantNeedsExactlyOneCaseKey) {
    // Keys outside the given list do not count, so "other" beside "b" still leaves exactly one
    // case.
    EXPECT_EQ(json::caseName(json::parse(R"({"b":{},"other":1})"), {"a", "b"}), "b");
    // No key at all, no known key, and two known keys give the same error.
    for (const char* text : {"{}", R"({"other":{}})", R"({"a":{},"b":{}})"}) {
        try {
            json::caseName(json::parse(text), {"a", "b"});
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // A case's value sits under "_0" inside the object named by the case; a case without a value
    // keeps an empty object there.
    EXPECT_EQ(json::dump(json::taggedCaseWithValue("s3", Json::object())), R"({"s3":{"_0":{}}})");
    EXPECT_EQ(json::dump(json::taggedCase("zipping")), R"({"zipping":{}})");
}

TEST(Json, PayloadErrorsCarryTheCasePath) {
    auto value = json::parse(R"({"local":{"x":1}})");
    try {
        // The path stops at "local", the object that was being read. The missing "_0" is named in
        // the message and is not part of the path.
        json::casePayload(value, "local").required<std::string>("_0");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.codingPathText(), "local");
        EXPECT_STREQ(error.what(), R"(No value associated with key "_0".)");
    }
}

TEST(Json, DumpSortsKeysAndLeavesSlashesAlone) {
    auto value = json::parse(R"({"z":1,"a":{"y":"https://x.example/a/b","b":"é"}})");
    EXPECT_EQ(json::dump(value), R"({"a":{"b":"é","y":"https://x.example/a/b"},"z":1})");
    // The second argument is the indent in spaces; keys are sorted in this form too.
    EXPECT_EQ(json::dump(json::parse(R"({"b":1,"a":2})"), 2), "{\n  \"a\": 2,\n  \"b\": 1\n}");
    EXPECT_THROW(json::parse("{\"a\":"), DecodingError);
}

TEST(Json, DatesFollowTheCoderInUse) {
    using namespace std::chrono;
    // 978307200 is 2001-01-01T00:00:00Z in Unix seconds, the zero point of the default coding. One
    // day of 86400 seconds later therefore encodes as 86400.
    const auto date = system_clock::time_point(seconds(978307200 + 86400)); // 2001-01-02T00:00:00Z
    EXPECT_EQ(json::dump(json::encode(date)), "86400");
    EXPECT_EQ(json::dump(json::encode(date, json::DateCoding::iso8601)), R"("2001-01-02T00:00:00Z")");
    EXPECT_EQ(json::decode<system_clock::time_point>(json::parse("86400.5")), date + milliseconds(500));
    // 02:00 at an offset of +02:00 is midnight UTC, so only the fraction of 250 milliseconds
    // remains on top of the date.
    EXPECT_EQ(json::decode<system_clock::time_point>(json::parse(R"("2001-01-02T02:00:00.250+02:00")"),
                                                     json::DateCoding::iso8601),
              date + milliseconds(250));
    EXPECT_THROW(
        json::decode<system_clock::time_point>(json::parse(R"("yesterday")"), json::DateCoding::iso8601),
        DecodingError);
    // The default coding wants a number; digits inside a string are refused.
    EXPECT_THROW(json::decode<system_clock::time_point>(json::parse(R"("86400")")), DecodingError);
    // The coding passed to the calls above holds for those calls only, even for the one that
    // threw; afterwards the default is in force again.
    EXPECT_EQ(json::currentDateCoding(), json::DateCoding::secondsSinceReferenceDate);
}

} // namespace
} // namespace tarvo
