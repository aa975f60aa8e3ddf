#include "Platform/CanonicalAddress.hpp"

#include "Platform/HttpRedirects.hpp"
#include "Platform/Url.hpp"

#include <algorithm>
#include <utility>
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

/// An AWS region's name: two letters, then words, then a number, all joined by "-"
/// ("us-east-1", "us-gov-west-1"). A bucket's name before an S3 host is never taken for one.
bool isRegionName(std::string_view name) {
    const std::size_t last = name.rfind('-');
    if (name.size() < 4 || name[2] != '-' || last == std::string_view::npos || last + 1 == name.size() ||
        last <= 2)
        return false;
    if (name.substr(last + 1).find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const std::string_view words = name.substr(0, last);
    return words.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string_view::npos &&
           words.find("--") == std::string_view::npos && words.back() != '-';
}

/// A host that names a bucket before an AWS region's S3 endpoint ("bucket.s3.<region>…"): the
/// bucket and the region. Absent for every other host.
std::optional<std::pair<std::string, std::string>> awsS3BucketHost(std::string_view host) {
    // The bucket's name may hold dots of its own: the endpoint is the first suffix that is one.
    for (std::size_t dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1)) {
        if (dot == 0)
            continue;
        if (std::optional<std::string> region = awsS3Region(host.substr(dot + 1)))
            return std::pair(std::string(host.substr(0, dot)), *region);
    }
    return std::nullopt;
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
    // The FIPS endpoints serve the same buckets as the plain ones.
    for (const std::string_view form : {"s3-fips.dualstack.", "s3-fips.", "s3.dualstack.", "s3.", "s3-"}) {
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
    } else if (port == (scheme == "https" ? 443 : 80)) {
        // One region's S3 answers under each of its names, over http and https alike, and a
        // bucket named in the host is the bucket named first in the path.
        if (const std::optional<std::string> region = awsS3Region(host))
            same = CanonicalHttpUrl{"https", "s3." + *region + ".amazonaws.com", 443, path};
        else if (const auto bucket = awsS3BucketHost(host))
            same = CanonicalHttpUrl{"https", "s3." + bucket->second + ".amazonaws.com", 443,
                                    "/" + bucket->first + path};
    }
    return same.text();
}

} // namespace tarvo
