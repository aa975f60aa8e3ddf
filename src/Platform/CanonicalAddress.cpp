#include "Platform/CanonicalAddress.hpp"

#include "Platform/HttpRedirects.hpp"

#include <algorithm>
#include <vector>

namespace tarvo {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

} // namespace

std::string canonicalPath(std::string_view path, bool absolute) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            result += '/';
        result += segments[i];
    }
    const bool directory = !path.empty() && (path.back() == '/' || path.ends_with("/.") ||
                                             path.ends_with("/..") || path == "." || path == "..");
    if (directory && !segments.empty())
        result += '/';
    return result;
}

std::optional<CanonicalHttpUrl> canonicalHttpUrl(const std::string& url) {
    const std::optional<HttpUrlParts> parts = parseHttpUrl(url);
    if (!parts)
        return std::nullopt;
    CanonicalHttpUrl canonical{parts->scheme, lower(parts->host), parts->port,
                               canonicalPath(parts->path, true)};
    // A fully qualified name's closing dot names the same host.
    if (canonical.host.size() > 1 && canonical.host.back() == '.')
        canonical.host.pop_back();
    return canonical;
}

std::string CanonicalHttpUrl::authority() const {
    const int own = scheme == "https" ? 443 : 80;
    return port == own ? host : host + ":" + std::to_string(port);
}

std::string CanonicalHttpUrl::text() const {
    return scheme + "://" + host + ":" + std::to_string(port) + path;
}

std::string CanonicalHttpUrl::identity() const {
    if (host != "localhost")
        return text();
    CanonicalHttpUrl loopback = *this;
    loopback.host = "127.0.0.1";
    return loopback.text();
}

} // namespace tarvo
