/*
 * Checks that utf8::shortened cuts text to a byte limit without splitting a character, and marks
 * the cut with an ellipsis.
 */
#include "Platform/Utf8.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(Utf8, ShortenedTextEndsOnAWholeCharacterAndSaysItWasCut) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    // The limit leaves out the ellipsis: "longer" at 4 gives "long" plus three bytes.
    const Case cases[] = {
        {"short", 5, "short"},
        {"longer", 4, "long" + ellipsis},
        // "ä" is two bytes and "€" three: a cut inside either keeps none of it.
        {"a\xC3\xA4"
         "b",
         2, "a" + ellipsis},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC" + ellipsis},
        {"\xE2\x82\xAC", 2, ellipsis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::shortened(c.text, c.maxBytes), c.expected) << c.text;
        EXPECT_TRUE(utf8::isValid(utf8::shortened(c.text, c.maxBytes)));
    }
}
