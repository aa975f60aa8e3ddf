#pragma once

// CNAME lookups for the custom-domain check. One resolver asks either the system's configured
// name servers or one given server (the tests' local one); each lookup blocks its caller until
// the answer or the time-out, so callers run it off the UI thread.

#include "Platform/Error.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// A resolver that could not be set up, or a lookup that got no usable answer (time-out,
/// refused, unknown name, malformed reply). what() is the resolver's own description.
class DnsError : public Error {
public:
    using Error::Error;
};

class DnsResolver {
public:
    struct Server {
        std::string address;
        std::uint16_t port = 53;
    };

    /// Uses `server` when given, else the system's resolver configuration. Throws DnsError.
    explicit DnsResolver(std::optional<Server> server = std::nullopt,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    ~DnsResolver();
    DnsResolver(const DnsResolver&) = delete;
    DnsResolver& operator=(const DnsResolver&) = delete;

    /// The canonical name that `name`'s CNAME record points to, as the server wrote it (a
    /// trailing dot is not added); nothing when the name exists without a CNAME record. Throws
    /// DnsError for every other outcome, an unknown name included.
    std::optional<std::string> cname(const std::string& name);

private:
    struct Channel;
    std::unique_ptr<Channel> channel_;
};

} // namespace tarvo
