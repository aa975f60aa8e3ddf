#pragma once

// Text checks and conversions that both property-list forms need: the binary form stores
// strings as ASCII or UTF-16, and the XML form can carry only XML characters.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::plist {

bool isAscii(std::string_view text);
/// Nothing when the text is not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<std::u16string> utf8ToUtf16(std::string_view text);
/// Nothing when the text holds an unpaired surrogate.
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

} // namespace tarvo::plist
