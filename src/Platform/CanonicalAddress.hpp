#pragma once

// One spelling for each address of a shared resource (a bucket's server, an object's key, a
// feed's public link), so that its lock, the check whether it is another app's and the request
// itself all name it alike however the user wrote it.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// An absolute http(s) URL with its scheme and host in lower case, its port always written, its
/// path's escaped unreserved characters decoded ("/%72el" is "/rel"), its other escapes in upper
/// case, and its dot segments and runs of "/" resolved. Query and fragment go: an S3 endpoint and
/// a feed's public base have none that tells two resources apart.
struct CanonicalHttpUrl {
    std::string scheme;
    std::string host; ///< brackets kept around IPv6 addresses
    int port = 0;
    /// Starts with "/"; a closing "/" stays.
    std::string path;

    /// "scheme://host:port/path".
    std::string text() const;
    /// text() with the names of one server folded to one, so that they name one resource:
    /// "localhost" is 127.0.0.1, each spelling of an AWS region's S3 endpoint (see awsS3Region)
    /// is https://s3.<region>.amazonaws.com, and a bucket in front of one ("b.s3.amazonaws.com")
    /// is that endpoint with the bucket as the path's first segment (https://s3.<region>…/b).
    /// Only for comparing and keying; requests keep the name.
    std::string identity() const;
    /// The host as a Host header carries it: with ":port" unless the port is the scheme's own.
    std::string authority() const;

    bool operator==(const CanonicalHttpUrl&) const = default;
};

/// The canonical form of `url`, or absent when it is not an absolute http or https URL.
std::optional<CanonicalHttpUrl> canonicalHttpUrl(const std::string& url);

/// The AWS region whose S3 endpoint `host` (in lower case) names, in any of the spellings AWS
/// gives it: the global s3.amazonaws.com (us-east-1), and s3.<region>, s3-<region>,
/// s3.dualstack.<region>, s3-fips.<region> and s3-fips.dualstack.<region> under amazonaws.com.
/// Absent for every other host.
std::optional<std::string> awsS3Region(std::string_view host);

/// `path` with "." and empty segments dropped and each ".." taking the segment before it away
/// (nothing above the start). A closing "/" stays when something is left before it. With
/// `absolute` the result starts with "/", else it never does.
std::string canonicalPath(std::string_view path, bool absolute);

/// An object's key as its bucket knows it: canonicalPath without a leading "/", so "./a",
/// "/a", "x/../a" and "a" are one key.
inline std::string canonicalObjectKey(std::string_view key) { return canonicalPath(key, false); }

} // namespace tarvo
