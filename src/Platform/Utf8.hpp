#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::utf8 {

/// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValid(std::string_view bytes);

/// Whether `bytes` is well-formed UTF-8 of characters that XML 1.0 can carry: no control
/// characters but tab, line feed and carriage return, and neither U+FFFE nor U+FFFF.
bool isXmlText(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string repaired(std::string_view bytes);

/// `text` when it holds at most `maxBytes` bytes; otherwise its first `maxBytes` bytes at most,
/// cut before a character that would not fit whole, followed by "…".
std::string shortened(std::string_view text, std::size_t maxBytes);

} // namespace tarvo::utf8
