#pragma once

// Standard Base64 (RFC 4648 alphabet, padded with "=" to a multiple of four characters, no
// line breaks). Decoding is strict: whitespace, a trailing newline, missing or extra padding
// and non-zero unused bits are all refused, so every byte string has exactly one text.

#include "Platform/Error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class Base64Error : public Error {
public:
    Base64Error() : Error("The text is not valid Base64") {}
};

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

/// Throws Base64Error when the text is not canonical padded Base64.
std::vector<std::uint8_t> base64Decode(std::string_view text);

} // namespace tarvo
