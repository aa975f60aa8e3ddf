#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// The parts of an http(s) URL that the redirect rules and the log need.
struct HttpUrlParts {
    std::string scheme; ///< lower case
    std::string host;   ///< as written, brackets kept around IPv6 addresses
    int port = 0;       ///< explicit, or the scheme's default
    std::string path;   ///< without query or fragment

    friend bool operator==(const HttpUrlParts&, const HttpUrlParts&) = default;
};

/// Parses an absolute http or https URL; absent for anything else.
std::optional<HttpUrlParts> parseHttpUrl(const std::string& url);

/// localhost, 127.0.0.0/8 and ::1.
bool isLoopbackHost(std::string_view host);

/// A redirect keeps to https; plain http is followed only from loopback http to loopback http,
/// where nothing leaves the machine.
bool isRedirectAllowed(const HttpUrlParts& from, const HttpUrlParts& to);

/// Same scheme, host and port: credentials meant for one may go to the other.
bool isSameOrigin(const HttpUrlParts& a, const HttpUrlParts& b);

} // namespace tarvo
