/*
 * Checks how a product name is turned into a slug and how products are written to and read from
 * JSON. Slug cases are run with and without trimming of the trailing hyphen, and product cases
 * start from product(), whose optional members are unset.
 */
#include "Models/Product.hpp"
#include "Models/Slugify.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Slugify, FoldsAndJoinsWithSingleHyphens) {
    struct Case {
        const char* input;
        const char* trimmed;
        const char* untrimmed;
    };
    // In "  Pro -- License!! " the leading blanks vanish in both modes, " -- " shrinks to one
    // hyphen, and "!! " leaves one trailing hyphen only when untrimmed. Letters that do not fold
    // to ASCII act as separators, and input without any usable character gives empty text, never a
    // lone hyphen.
    const Case cases[] = {
        {"Pro License", "pro-license", "pro-license"},
        {"  Pro -- License!! ", "pro-license", "pro-license-"},
        {"Caf\u00e9 Cr\u00e8me", "cafe-creme", "cafe-creme"},
        {"Cafe\u0301", "cafe", "cafe"}, // already decomposed
        {"\u00dcber", "uber", "uber"},
        {"My_App.Mac", "my-app-mac", "my-app-mac"},
        {"2024 Edition", "2024-edition", "2024-edition"},
        {"---", "", ""},
        {"", "", ""},
        {"\u65e5\u672c\u8a9e", "", ""},
        {"Alpha \u0436\u0443\u043a Beta", "alpha-beta", "alpha-beta"},
        {"Alpha\u0436Beta", "alpha-beta", "alpha-beta"},
        {"pro-", "pro", "pro-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slugified(c.input, true), c.trimmed) << c.input;
        EXPECT_EQ(slugified(c.input, false), c.untrimmed) << c.input;
    }
    // Slugging an untrimmed slug again with trimming must equal trimming at once: "Pro!" style
    // input may pass through "pro-" on its way to "pro".
    for (const auto& c : cases) {
        const auto once = slugified(c.input, false);
        EXPECT_EQ(slugified(once, true), slugified(c.input, true)) << c.input;
    }
}

Product product() {
    return Product{test::uuid(5),
                   "Pro",
                   "pro",
                   3,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   0,
                   test::date(1'700'000'000)};
}

TEST(Product, CodingLeavesOutAbsentOptionals) {
    const auto perpetual = product();
    const auto encoded = json::encode(perpetual, json::DateCoding::iso8601);
    EXPECT_EQ(
        json::dump(encoded),
        R"({"createdAt":"2023-11-14T22:13:20Z","deviceLimit":3,"id":"00000000-0000-4000-8000-000000000005","identifier":"pro","licenseCount":0,"name":"Pro"})");
    EXPECT_EQ(json::decode<Product>(encoded, json::DateCoding::iso8601), perpetual);
    EXPECT_EQ(
        json::decode<Product>(test::with(encoded, "durationInSeconds", nullptr), json::DateCoding::iso8601),
        perpetual);

    auto subscription = perpetual;
    // 365 days of 86,400 seconds each.
    subscription.durationInSeconds = 31'536'000;
    subscription.stripeProductId = "prod_1";
    subscription.stripePriceId = "price_1";
    EXPECT_EQ(json::decode<Product>(json::encode(subscription)), subscription);

    // encoded holds its date as ISO 8601 text and the decodingError calls below pass no date
    // coding, so the scope must be open before them.
    json::DateCodingScope iso(json::DateCoding::iso8601);
    for (const char* key : {"id", "name", "identifier", "deviceLimit", "licenseCount", "createdAt"})
        EXPECT_EQ(test::decodingError<Product>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    EXPECT_EQ(test::decodingError<Product>(test::with(encoded, "createdAt", "yesterday")).codingPathText(),
              "createdAt");
    // A number held in a string is refused, not converted.
    EXPECT_EQ(test::decodingError<Product>(test::with(encoded, "deviceLimit", "3")).kind(),
              DecodingError::Kind::typeMismatch);
}

} // namespace
} // namespace tarvo
