/*
 * Parses, takes apart and builds URLs. Url::parse checks the text and records each component as a
 * span of offsets into one stored copy; the accessors cut their answer out of that copy and decode
 * it where needed. libcurl gives a second opinion on the authority and supplies the decoded host
 * and the port. The functions that build a URL assemble encoded text and send it through
 * Url::constant, so their results pass the same checks, and text that fails them throws
 * std::logic_error.
 */
#include "Platform/Url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tarvo {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/'; }

// Expects a character that isHexDigit accepts. Setting bit 0x20 turns an upper-case letter into
// its lower-case one: 'F' becomes 'f', which gives 5 + 10 = 15.
int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

/// True when every character is allowed by `allowed` or starts a well-formed "%HH" escape.
template <typename Allowed> bool validChars(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // The length is tested first, so nothing is read past the end: in "a%4", i is 1 and i
            // + 2 equals the size 3, which refuses the text.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

// Takes plain text, not text already encoded: no predicate used here keeps "%", so "%20" would
// come out as "%2520". Works byte by byte, which turns "é" in UTF-8 into "%C3%A9".
template <typename Keep> std::string encode(std::string_view text, Keep keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keep(c)) {
            out += c;
        } else {
            // Where char is signed, a byte above 0x7F is negative, and shifting it would index
            // outside the digits.
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

// Slashes stay as separators, while "?", "#" and "%" are escaped, so a file name holding them
// cannot start a query or a fragment.
std::string encodePath(std::string_view text) { return encode(text, isPathChar); }

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    return std::all_of(scheme.begin(), scheme.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The host is decoded and has no brackets around an IPv6 address. Either field is absent when the
// authority does not give it.
struct Authority {
    std::optional<std::string> host;
    std::optional<int> port;
};

/// Checks host and port with libcurl's URL parser, which refuses what a connection could not use
/// (an out-of-range port, characters no host name holds), and reads the decoded host.
std::optional<Authority> checkAuthority(std::string_view authority) {
    std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    if (!handle)
        throw std::bad_alloc();
    // The authority is tested under a made-up scheme, so the result does not depend on the real
    // one. The flag lets libcurl accept a scheme it does not support.
    std::string probe = "authority://" + std::string(authority) + "/";
    if (curl_url_set(handle.get(), CURLUPART_URL, probe.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    Authority result;
    char* part = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &part, CURLU_URLDECODE) == CURLUE_OK) {
        std::string host(part);
        curl_free(part);
        // libcurl returns an IPv6 host with its brackets: "[::1]" becomes "::1".
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (!host.empty())
            result.host = std::move(host);
    }
    if (curl_url_get(handle.get(), CURLUPART_PORT, &part, 0) == CURLUE_OK) {
        result.port = std::stoi(part);
        curl_free(part);
    }
    return result;
}

} // namespace

std::string percentEncodeUnreserved(std::string_view text) { return encode(text, isUnreserved); }

std::string percentEncodeKeepingSlash(std::string_view text) {
    return encode(text, [](char c) { return isUnreserved(c) || c == '/'; });
}

// Gives raw bytes, which need not be valid UTF-8, and leaves "+" as it is. One malformed escape
// makes the whole result absent.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return std::nullopt;
        // For "%2F" this is 2 * 16 + 15 = 47, the code of "/".
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    Url url;
    url.text_ = std::string(text);
    const std::size_t size = text.size();
    std::size_t pos = 0;

    // A scheme is what stands before the first ":" when no "/", "?" or "#" comes earlier; a
    // relative reference may not have a ":" in its first segment, so a bad scheme is an error.
    std::size_t colon = text.find_first_of(":/?#");
    if (colon != std::string_view::npos && text[colon] == ':') {
        if (!validScheme(text.substr(0, colon)))
            return std::nullopt;
        url.scheme_ = {0, colon, true};
        pos = colon + 1;
    }

    if (text.substr(pos, 2) == "//") {
        std::size_t begin = pos + 2;
        // A failed search returns npos, the largest value, so min turns "not found" into the end
        // of the text. The searches below rely on the same.
        std::size_t end = std::min(text.find_first_of("/?#", begin), size);
        url.authority_ = {begin, end, true};
        std::string_view authority = text.substr(begin, end - begin);
        // The last "@" ends the user information. An earlier one then falls inside it and is
        // refused by the character check below, so "a@b@c" does not parse.
        std::size_t at = authority.rfind('@');
        std::size_t hostBegin = at == std::string_view::npos ? 0 : at + 1;
        std::string_view userInfo = authority.substr(0, at == std::string_view::npos ? 0 : at);
        std::string_view hostPort = authority.substr(hostBegin);
        std::size_t hostEnd = hostPort.size();
        // The colons inside brackets belong to the address and must not start the port. For
        // "[::1]:8080" the host ends at 5 and the port starts at 6; anything but ":" after the
        // bracket is an error.
        if (!hostPort.empty() && hostPort.front() == '[') {
            std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            hostEnd = close + 1;
            if (hostEnd < hostPort.size() && hostPort[hostEnd] != ':')
                return std::nullopt;
        } else {
            hostEnd = std::min(hostPort.find(':'), hostPort.size());
        }
        std::string_view host = hostPort.substr(0, hostEnd);
        // Skips the ":" before the port. Without a port, hostEnd + 1 lies past the end, where
        // substr would throw, so it is held to the size and the port is empty.
        std::string_view port = hostPort.substr(std::min(hostEnd + 1, hostPort.size()));
        bool ipLiteral = !host.empty() && host.front() == '[';
        auto hostChar = [&](char c) {
            return isUnreserved(c) || isSubDelim(c) || (ipLiteral && (c == '[' || c == ']' || c == ':'));
        };
        if (!validChars(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }) ||
            !validChars(host, hostChar) || !std::all_of(port.begin(), port.end(), isDigit))
            return std::nullopt;
        url.host_ = {begin + hostBegin, begin + hostBegin + hostEnd, true};
        if (!authority.empty()) {
            auto checked = checkAuthority(authority);
            if (!checked)
                return std::nullopt;
            url.decodedHost_ = std::move(checked->host);
            url.port_ = checked->port;
        }
        pos = end;
    }

    std::size_t pathEnd = std::min(text.find_first_of("?#", pos), size);
    url.path_ = {pos, pathEnd, true};
    pos = pathEnd;
    if (pos < size && text[pos] == '?') {
        std::size_t end = std::min(text.find('#', pos), size);
        // The span leaves out the "?". A query that is present but empty stays distinct from no
        // query at all: "a?" gives an empty string, "a" gives none.
        url.query_ = {pos + 1, end, true};
        pos = end;
    }
    if (pos < size && text[pos] == '#')
        url.fragment_ = {pos + 1, size, true};

    // This check lets the accessors decode without handling errors. Their splits at "/", "&" and
    // "=" cannot cut an escape apart, since the two characters after "%" are known to be hex
    // digits.
    auto queryChar = [](char c) { return isPathChar(c) || c == '?'; };
    if (!validChars(url.view(url.path_), isPathChar) || !validChars(url.view(url.query_), queryChar) ||
        !validChars(url.view(url.fragment_), queryChar))
        return std::nullopt;
    return url;
}

// For text the caller knows to be a URL: a failure counts as a programming error and throws
// instead of giving an absent result.
Url Url::constant(std::string_view text) {
    auto url = parse(text);
    if (!url)
        throw std::logic_error("not a URL: " + std::string(text));
    return *url;
}

Url Url::fromFilePath(std::string_view path, bool isDirectory) {
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        std::string cwd = std::filesystem::current_path().string();
        absolute = absolute.empty() ? cwd : cwd + "/" + absolute;
    }
    if (isDirectory && absolute.back() != '/')
        absolute += '/';
    return constant("file://" + encodePath(absolute));
}

std::string_view Url::view(const Span& span) const {
    return std::string_view(text_).substr(span.begin, span.end - span.begin);
}

// Lowers ASCII letters only, independent of the C locale. isFileUrl and webAddress compare with
// lower-case names and rely on it.
std::optional<std::string> Url::scheme() const {
    if (!scheme_.present)
        return std::nullopt;
    std::string scheme(view(scheme_));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; });
    return scheme;
}

std::optional<std::string> Url::host() const { return decodedHost_; }

// Gives the host as written, with the brackets of an IPv6 address, which host() leaves out.
std::optional<std::string> Url::percentEncodedHost() const {
    if (!host_.present || host_.begin == host_.end)
        return std::nullopt;
    return std::string(view(host_));
}

std::optional<int> Url::port() const { return port_; }

// After decoding, an escaped slash looks like a separator: "/a%2Fb" gives "/a/b". Code that splits
// the path must do so on the encoded form, as lastPathComponent does.
std::string Url::path() const { return percentDecode(view(path_)).value_or(std::string()); }

std::string Url::percentEncodedPath() const { return std::string(view(path_)); }

std::optional<std::string> Url::query() const {
    if (!query_.present)
        return std::nullopt;
    return std::string(view(query_));
}

std::optional<std::string> Url::fragment() const {
    if (!fragment_.present)
        return std::nullopt;
    return std::string(view(fragment_));
}

std::vector<QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_.present || query_.begin == query_.end)
        return items;
    std::string_view query = view(query_);
    std::size_t pos = 0;
    // The bound includes the size, so a trailing "&" gives a last item with an empty name.
    while (pos <= query.size()) {
        std::size_t end = std::min(query.find('&', pos), query.size());
        std::string_view item = query.substr(pos, end - pos);
        std::size_t equals = item.find('=');
        QueryItem decoded;
        // The first "=" separates name and value, so "a=b=c" has the value "b=c". Without one,
        // substr takes the whole item as the name and the value stays absent, unlike "a=", whose
        // value is empty.
        decoded.name = percentDecode(item.substr(0, equals)).value_or(std::string());
        if (equals != std::string_view::npos)
            decoded.value = percentDecode(item.substr(equals + 1)).value_or(std::string());
        items.push_back(std::move(decoded));
        pos = end + 1;
    }
    return items;
}

// Trailing slashes are ignored: "/a/b/" gives "b". A path of slashes alone gives "/", an empty
// path an empty string.
std::string Url::lastPathComponent() const {
    std::string_view path = view(path_);
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    return percentDecode(segment).value_or(std::string());
}

// Takes what follows the last dot of the decoded name: "a.tar.gz" gives "gz". A name ending in a
// dot gives an empty string, as does one without a dot.
std::string Url::pathExtension() const {
    std::string component = lastPathComponent();
    std::size_t dot = component.rfind('.');
    return dot == std::string::npos ? std::string() : component.substr(dot + 1);
}

bool Url::isFileUrl() const { return scheme() == "file"; }

std::optional<std::string> Url::filePath() const {
    if (!isFileUrl())
        return std::nullopt;
    // Only an absent host or "localhost", in any letter case, names a file of this machine.
    if (decodedHost_) {
        std::string host = *decodedHost_;
        std::transform(host.begin(), host.end(), host.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; });
        if (host != "localhost")
            return std::nullopt;
    }
    std::string decoded = path();
    // An escaped zero byte is refused because system calls would end the path there.
    if (decoded.empty() || decoded.front() != '/' || decoded.find('\0') != std::string::npos)
        return std::nullopt;
    // Drops trailing slashes but keeps the root: "/tmp/" gives "/tmp", and "/" stays.
    while (decoded.size() > 1 && decoded.back() == '/')
        decoded.pop_back();
    return decoded;
}

// Both arguments must already be encoded. Scheme, authority and fragment are carried over; an
// absent query drops the old one together with its "?", while an empty one leaves a bare "?".
Url Url::withPathAndQuery(std::string_view encodedPath, std::optional<std::string_view> query) const {
    std::string text = text_.substr(0, path_.begin);
    text += encodedPath;
    if (query) {
        text += '?';
        text += *query;
    }
    if (fragment_.present) {
        text += '#';
        text += view(fragment_);
    }
    return constant(text);
}

Url Url::appendingPathComponent(std::string_view component) const {
    std::string_view base = view(path_);
    // For a path that is empty or all slashes the search gives npos, and npos + 1 wraps to 0, so
    // the base is empty. Together with the slashes cut from the component this leaves one slash at
    // the joint: "/a/" and "/b" give "/a/b".
    base = base.substr(0, base.find_last_not_of('/') + 1);
    std::string encoded = encodePath(component);
    std::size_t first = encoded.find_first_not_of('/');
    // A trailing "/" of the component marks a directory and stays.
    std::string path =
        std::string(base) + "/" + (first == std::string::npos ? std::string() : encoded.substr(first));
    std::optional<std::string_view> query;
    if (query_.present)
        query = view(query_);
    return withPathAndQuery(path, query);
}

Url Url::appendingQueryItems(const std::vector<QueryItem>& items) const {
    if (items.empty())
        return *this;
    std::string query = query_.present ? std::string(view(query_)) : std::string();
    for (const auto& item : items) {
        // An existing query is kept in its encoded form, and "&" is added only after something:
        // "x=1" and an item y with "a b" give "x=1&y=a%20b". An "&" or "=" inside an item is
        // escaped, so it cannot split it.
        if (!query.empty())
            query += '&';
        query += percentEncodeUnreserved(item.name);
        if (item.value) {
            query += '=';
            query += percentEncodeUnreserved(*item.value);
        }
    }
    return withPathAndQuery(view(path_), std::string_view(query));
}

// Accepts only an absolute http or https URL with a host. "example.com/a" has no scheme and is
// refused.
std::optional<Url> webAddress(std::string_view text) {
    auto url = Url::parse(text);
    if (!url)
        return std::nullopt;
    const auto scheme = url->scheme();
    const auto host = url->host();
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty())
        return std::nullopt;
    return url;
}

} // namespace tarvo
