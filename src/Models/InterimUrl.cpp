/*
 * Implements the URL value on top of libcurl's URL parser. A Url stores only its text; each
 * accessor parses that text again through handleFor and copies out the part it needs, so there is
 * no cached state to keep in step. Paths are decoded on the way out and encoded by
 * percentEncodePath on the way in.
 */
#include "Models/InterimUrl.hpp"

#include <curl/curl.h>

#include <memory>

namespace tarvo {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU *handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// No default scheme is requested, so text without a scheme is rejected, while the flag lets
// through schemes libcurl cannot transfer itself. A null result means the text did not parse or no
// handle could be allocated.
UrlHandle handleFor(const std::string &text) {
    UrlHandle handle(curl_url());
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    return handle;
}

// A missing part and an unparsable URL both give nullopt, so callers cannot tell them apart. The
// buffer from curl_url_get belongs to the caller and is released with curl_free after copying.
std::optional<std::string> part(const std::string &text, CURLUPart which, unsigned flags = 0) {
    auto handle = handleFor(text);
    if (!handle)
        return std::nullopt;
    char *value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Expects a raw path: "%" is encoded too, so passing "a%20b" yields "a%2520b". "/" is kept as the
// separator.
std::string percentEncodePath(std::string_view path) {
    static const char *const hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned, or those from 0x80 up would give negative indexes into `hex`. A
    // space, 0x20, becomes "%20"; a two-byte character such as C3 A9 becomes "%C3%A9".
    for (unsigned char c : path) {
        const bool safe =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
        if (safe) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    std::string owned(text);
    if (!handleFor(owned))
        return std::nullopt;
    // The caller's text is kept as given, not in the form libcurl would write it.
    return Url(std::move(owned));
}

Url Url::fromFilePath(const std::filesystem::path &path) {
    return Url("file://" + percentEncodePath(std::filesystem::absolute(path).string()));
}

std::optional<std::string> Url::host() const {
    auto value = part(text_, CURLUPART_HOST);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

std::filesystem::path Url::filePath() const {
    return part(text_, CURLUPART_PATH, CURLU_URLDECODE).value_or(std::string());
}

std::string Url::pathExtension() const {
    const std::string path = part(text_, CURLUPART_PATH, CURLU_URLDECODE).value_or(std::string());
    std::string_view last(path);
    // Trailing slashes go first so that a directory URL still has a last component:
    // "/out/My.App.zip/" gives "My.App.zip", then "zip".
    while (!last.empty() && last.back() == '/')
        last.remove_suffix(1);
    last = last.substr(last.find_last_of('/') == std::string_view::npos ? 0 : last.find_last_of('/') + 1);
    const auto dot = last.find_last_of('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(last.substr(dot + 1));
}

Url Url::appendingPath(std::string_view path) const {
    auto handle = handleFor(text_);
    if (!handle)
        return *this;
    // The existing path is read still encoded, so its escapes are not encoded twice: "/a%20b/"
    // with "c d" appended becomes "/a%20b/c%20d". Replacing just the path part leaves a query in
    // place. On failure the URL comes back unchanged.
    std::string base = part(text_, CURLUPART_PATH).value_or(std::string());
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const std::string joined = base + "/" + percentEncodePath(path);
    char *value = nullptr;
    if (curl_url_set(handle.get(), CURLUPART_PATH, joined.c_str(), 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &value, 0) != CURLUE_OK || !value)
        return *this;
    Url out{std::string(value)};
    curl_free(value);
    return out;
}

Url json::Coding<Url>::decode(const Json &value) {
    const auto text = readString(value);
    auto parsed = Url::parse(text);
    if (!parsed)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Invalid URL string.");
    return *parsed;
}

} // namespace tarvo
