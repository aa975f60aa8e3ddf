/*
 * Checks, repairs and cuts UTF-8 without decoding it to code points. The validators and the repair
 * walk a string from its first byte, ask sequenceLength how many bytes form the next character,
 * and step by that number; 0 marks a place where no valid character starts. Cutting only looks for
 * a character boundary, so it relies on well-formed input. Nothing here keeps state between calls.
 */
#include "Platform/Utf8.hpp"

#include <cstddef>

namespace tarvo::utf8 {

namespace {

// The length of the well-formed sequence that starts at `at`, or 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is ill-formed; this test also keeps the reads
    // below inside `bytes`.
    if (at + length > bytes.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

} // namespace

bool isValid(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = sequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

bool isXmlText(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceLength(bytes, at);
        if (length == 0)
            return false;
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
            return false;
        // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
        if (lead == 0xEF && static_cast<unsigned char>(bytes[at + 1]) == 0xBF &&
            (static_cast<unsigned char>(bytes[at + 2]) & 0xFE) == 0xBE)
            return false;
        at += length;
    }
    return true;
}

std::string repaired(std::string_view bytes) {
    if (isValid(bytes))
        return std::string(bytes);
    std::string result;
    result.reserve(bytes.size() + 8);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = sequenceLength(bytes, at);
        if (length == 0) {
            // One mark per rejected byte: E2 82 41 gives two U+FFFD and then "A", because the walk
            // resumes at the very next byte.
            result += "\xEF\xBF\xBD";
            ++at;
        } else {
            result.append(bytes.substr(at, length));
            at += length;
        }
    }
    return result;
}

std::string shortened(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    // For "aéb" (61 C3 A9 62) and a limit of 2, `end` moves from A9 back to C3, which gives "a…".
    // The three bytes of the ellipsis come on top of maxBytes.
    std::size_t end = maxBytes;
    // Back to the start of the character the cut falls in: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end)) + "\xE2\x80\xA6";
}

} // namespace tarvo::utf8
