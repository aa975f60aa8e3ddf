#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

/// A static access key pair. It has no text form, so it cannot end up in a log line by accident.
struct AwsAccessKey {
    std::string accessKeyId;
    std::string secretAccessKey;
};

/// What Signature Version 4 covers of one request. Header names may have any case; values are
/// trimmed and inner runs of spaces collapsed, as the canonical form wants.
struct SignableRequest {
    std::string method;
    /// The request path exactly as it goes on the wire: every segment already percent-encoded once.
    std::string encodedPath;
    /// Query parameters, not yet encoded.
    std::vector<std::pair<std::string, std::string>> query;
    /// Every header to sign, "host" among them.
    std::vector<std::pair<std::string, std::string>> headers;
    /// Lower-case hex SHA-256 of the body (or "UNSIGNED-PAYLOAD").
    std::string payloadHash;
};

struct SignatureV4 {
    std::string amzDate;   // "20130524T000000Z"
    std::string canonicalRequest;
    std::string stringToSign;
    std::string signedHeaders;
    std::string signature; // lower-case hex
    std::string authorization;
};

/// Signs a request for `service` in `region` at `now`. The request's headers must already hold
/// "x-amz-date" (equal to the amzDate of `now`) and "x-amz-content-sha256" where S3 wants it:
/// every header given is signed.
SignatureV4 signRequestV4(const SignableRequest& request, const AwsAccessKey& key, const std::string& region,
                          const std::string& service, std::chrono::system_clock::time_point now);

/// "YYYYMMDDTHHMMSSZ" in UTC.
std::string amzDate(std::chrono::system_clock::time_point now);

/// Percent-encodes everything outside RFC 3986's unreserved set, with upper-case hex digits;
/// "/" is kept when `keepSlash` is set.
std::string awsPercentEncode(std::string_view text, bool keepSlash);

} // namespace tarvo
