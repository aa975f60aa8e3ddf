#include "TarvoCLI/Output/JSONOutput.hpp"

#include "TarvoCLI/Support/TerminalText.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tarvo::JSONOutput {

namespace {

/// The code point of one UTF-8 sequence of two or three bytes.
unsigned codePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]) & 0x3Fu; };
    if (sequence.size() == 2)
        return (static_cast<unsigned char>(sequence[0]) & 0x1Fu) << 6 | byte(1);
    return (static_cast<unsigned char>(sequence[0]) & 0x0Fu) << 12 | byte(1) << 6 | byte(2);
}

} // namespace

std::string encode(const nlohmann::json& value, bool pretty) {
    // nlohmann keeps object members in a sorted map and never escapes "/". Text that is not
    // UTF-8 (a name read from a file, a tool's output) is written with U+FFFD in place of the
    // bad bytes, so the record is still printed rather than lost.
    const std::string text =
        value.dump(pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The invisible controls would reorder or hide what a terminal shows of the line; written as
    // "\uXXXX" the JSON stays valid and decodes to the same text. They occur only inside strings.
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t length = invisibleControlLength(text, i);
        if (length == 0) {
            escaped += text[i];
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04X", codePoint(std::string_view(text).substr(i, length)));
        escaped += code;
        i += length - 1;
    }
    return escaped;
}

} // namespace tarvo::JSONOutput
