#include "Platform/JsonCoding.hpp"

namespace tarvo::json {

Uuid Coding<Uuid>::decode(const Json& value) {
    const auto text = readString(value);
    auto parsed = Uuid::parse(text);
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Attempted to decode UUID from invalid UUID string.");
    return *parsed;
}

} // namespace tarvo::json

namespace tarvo::json {

namespace {

/// `text` with the bytes a URL cannot hold as they are (controls, spaces, non-ASCII, and the few
/// marks RFC 3986 leaves out) percent-encoded, as a client sends them; brackets only after the
/// host, where they cannot be an IPv6 address's.
std::string escapedLoosely(std::string_view text) {
    const std::size_t scheme = text.find("://");
    const std::size_t path = scheme == std::string_view::npos ? 0 : text.find('/', scheme + 3);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool bracket = (c == '[' || c == ']') && i >= path;
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos || bracket) {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

} // namespace

Url Coding<Url>::decode(const Json& value) {
    const auto text = readString(value);
    auto parsed = Url::parse(text);
    // A record whose web address holds a character from a name (an app's bundle identifier with
    // a control character in it) is kept: the address is read as a client would send it. Text
    // that is no absolute address stays refused.
    if (!parsed && text.find("://") != std::string::npos) {
        parsed = Url::parse(escapedLoosely(text));
        if (parsed && !parsed->host())
            parsed.reset();
    }
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Invalid URL string.");
    return *parsed;
}

} // namespace tarvo::json
