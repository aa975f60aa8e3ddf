#include "Platform/Base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarvo::base64Decode;
using tarvo::base64Encode;

namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        EXPECT_EQ(text(base64Decode(encoded)), plain);
    }
    // A 64-byte signature is 88 characters on one line.
    EXPECT_EQ(base64Encode(std::vector<std::uint8_t>(64, 0xFF)), std::string(85, '/') + "w==");
}

TEST(Base64, RefusesAnythingButCanonicalPaddedText) {
    const char* refused[] = {
        "Zm9v\n",   // trailing newline
        "Zm9v\r\n", // trailing line break
        " Zm9v",    // leading space
        "Zm 9v",    // inner space
        "Zm9\nv",   // inner line break
        "Zg",       // padding missing
        "Zg=",      // padding short
        "Zg===",    // padding too long
        "Zm8==",    // extra padding
        "Zh==",     // unused bits not zero
        "Zg==Zg==", // padding in the middle
        "Zm-_",     // URL-safe alphabet
        "Zm9v*",    // foreign character
        "=",        "====",
    };
    for (const char* text : refused)
        EXPECT_THROW(base64Decode(text), tarvo::Base64Error) << text;
}
