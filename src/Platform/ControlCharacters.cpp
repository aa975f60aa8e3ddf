#include "Platform/ControlCharacters.hpp"

namespace tarvo {

std::size_t invisibleControlLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    // C1 controls arrive in UTF-8 as 0xC2 0x80..0x9F.
    if (byte(0) == 0xc2 && byte(1) >= 0x80 && byte(1) <= 0x9f)
        return 2;
    // Bidirectional controls reorder what follows them on the line, so a message could show
    // other text than it holds: U+200E/F, U+202A..E, U+2066..9 and U+061C.
    if (byte(0) == 0xe2 &&
        ((byte(1) == 0x80 && (byte(2) == 0x8e || byte(2) == 0x8f || (byte(2) >= 0xaa && byte(2) <= 0xae))) ||
         (byte(1) == 0x81 && byte(2) >= 0xa6 && byte(2) <= 0xa9)))
        return 3;
    if (byte(0) == 0xd8 && byte(1) == 0x9c)
        return 2;
    return 0;
}

std::string sanitizeForTerminal(std::string_view text, bool keepLineBreaks) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b) {
            // Drop a whole CSI or OSC sequence, not only its introducer.
            if (i + 1 < text.size() && text[i + 1] == '[') {
                i += 2;
                while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e))
                    ++i;
            } else if (i + 1 < text.size() && text[i + 1] == ']') {
                i += 2;
                while (i < text.size() && text[i] != '\x07' &&
                       !(text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\'))
                    ++i;
                if (i < text.size() && text[i] == '\x1b')
                    ++i;
            }
            continue;
        }
        if ((c == '\n' || c == '\t') && keepLineBreaks) {
            result.push_back(static_cast<char>(c));
            continue;
        }
        if (c < 0x20 || c == 0x7f)
            continue;
        if (const std::size_t length = invisibleControlLength(text, i)) {
            i += length - 1;
            continue;
        }
        result.push_back(static_cast<char>(c));
    }
    return result;
}

} // namespace tarvo
