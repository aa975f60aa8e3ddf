#pragma once

#include "support/ChildProcess.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::test {

/// A name server (dnsmasq) on 127.0.0.1 and a free UDP port for one test, authoritative for the
/// ".test" domain: the given CNAME records, the given names with only an address, NXDOMAIN for
/// any other ".test" name, REFUSED outside ".test". Stopped when the object goes.
class DnsServer {
public:
    struct Records {
        /// alias → target
        std::vector<std::pair<std::string, std::string>> cnames;
        /// Names that resolve to an address and have no CNAME record.
        std::vector<std::string> addresses;
    };

    explicit DnsServer(const Records& records);

    int port() const { return port_; }

private:
    std::unique_ptr<BackgroundChild> child_;
    int port_ = 0;
};

} // namespace tarvo::test
