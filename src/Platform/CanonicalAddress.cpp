#include "Platform/CanonicalAddress.hpp"

#include "Platform/HttpRedirects.hpp"
#include "Platform/Url.hpp"

#include <algorithm>
#include <vector>

namespace tarvo {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

/// `path` with each escaped unreserved character written plainly ("%72" is "r") and the other
/// escapes in upper case: every client sends the same request for both spellings.
std::string normalizedEscapes(std::string_view path) {
    std::string result;
    result.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const std::optional<std::string> decoded =
            path[i] == '%' ? percentDecode(path.substr(i, 3)) : std::nullopt;
        if (!decoded || decoded->size() != 1) {
            result += path[i];
            continue;
        }
        if (isUnreserved(static_cast<unsigned char>(decoded->front())))
            result += decoded->front();
        else
            result += upper(std::string(path.substr(i, 3)));
        i += 2;
    }
    return result;
}

bool isRegionName(std::string_view name) {
    return !name.empty() &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
}

} // namespace

std::optional<std::string> awsS3Region(std::string_view host) {
    constexpr std::string_view domain = ".amazonaws.com";
    if (!host.ends_with(domain))
        return std::nullopt;
    const std::string_view name = host.substr(0, host.size() - domain.size());
    // The global endpoint and its old external name serve us-east-1.
    if (name == "s3" || name == "s3-external-1")
        return "us-east-1";
    for (const std::string_view form : {"s3.dualstack.", "s3.", "s3-"}) {
        if (name.starts_with(form) && isRegionName(name.substr(form.size())))
            return std::string(name.substr(form.size()));
    }
    return std::nullopt;
}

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
                               canonicalPath(normalizedEscapes(parts->path), true)};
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
    CanonicalHttpUrl same = *this;
    if (host == "localhost") {
        same.host = "127.0.0.1";
    } else if (const std::optional<std::string> region = awsS3Region(host);
               region && port == (scheme == "https" ? 443 : 80)) {
        // One region's S3 answers under each of its names, over http and https alike.
        same = CanonicalHttpUrl{"https", "s3." + *region + ".amazonaws.com", 443, path};
    }
    return same.text();
}

} // namespace tarvo
