/*
 * Checks that an item with no channel and one with an empty channel stay distinct, both in
 * comparison and through a JSON round trip, and that a coding without its published flag fails to
 * decode.
 */
#include "Appcast/AppcastItem.hpp"

#include "FeedHelpers.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(AppcastItem, ChannelAbsentDiffersFromEmptyAndIsLeftOutOfItsCoding) {
    auto absent = test::sampleItem();
    auto empty = absent;
    empty.channel = "";
    EXPECT_NE(absent, empty);

    const Json encoded = json::encode(absent, json::DateCoding::iso8601);
    EXPECT_FALSE(encoded.contains("channel"));
    EXPECT_EQ(json::decode<AppcastItem>(encoded, json::DateCoding::iso8601), absent);
    EXPECT_EQ(
        json::decode<AppcastItem>(json::encode(empty, json::DateCoding::iso8601), json::DateCoding::iso8601),
        empty);

    // Copies a coding that decoded above, so the erased key alone accounts for the throw.
    Json withoutPublished = encoded;
    withoutPublished.erase("isPublished");
    EXPECT_THROW(json::decode<AppcastItem>(withoutPublished, json::DateCoding::iso8601), DecodingError);
}
