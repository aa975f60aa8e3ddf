/*
 * Percent-encodes caller text for use in a URL, byte by byte and without regard to the text's
 * encoding. The segment and query builders share queryValue, so both apply the same unreserved
 * set; segment adds the dot cases.
 */
#include "TarvoAPI/ServicePath.hpp"

namespace tarvo::servicePath {

namespace {

// Bytes from 0x80 up fail every test, so each byte of a UTF-8 character is escaped on its own.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Splits the byte into two hex digits: "/" is 0x2F and becomes %2F. The byte must be unsigned, or
// a high one would give a negative index.
void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

} // namespace

std::string queryValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isUnreserved(c))
            out += static_cast<char>(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

std::string segment(std::string_view text) {
    // A dot is unreserved and would pass queryValue unchanged, so these two texts are escaped
    // whole: ".." becomes %2E%2E.
    if (text == "." || text == "..") {
        std::string out;
        for (unsigned char c : text)
            appendEscaped(out, c);
        return out;
    }
    return queryValue(text);
}

std::string query(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        // The output is empty only before the first item, so ("q", "a b") and ("n", "1") give
        // ?q=a%20b&n=1.
        out += out.empty() ? '?' : '&';
        out += queryValue(name);
        out += '=';
        out += queryValue(value);
    }
    return out;
}

} // namespace tarvo::servicePath
