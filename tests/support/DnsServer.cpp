/*
 * Probes for a free loopback UDP port, starts dnsmasq on it as a child process and waits for its
 * start-up message. The constructor does all of this, so a constructed object has its port set and
 * owns the running child. A failed attempt starts over with a newly probed port.
 */
#include "support/DnsServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvo::test {

namespace {

/// A UDP port that nothing on 127.0.0.1 holds at this moment.
int freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zero sin_port lets the kernel pick a port, which getsockname reads back. The socket is
    // closed before returning so that dnsmasq can bind the port.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free UDP port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

DnsServer::DnsServer(const Records& records) {
    // Another process may take the port between the probe and dnsmasq's bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freeUdpPort();
        std::vector<std::string> argv = {"/usr/sbin/dnsmasq",
                                         "-d",
                                         "--port=" + std::to_string(port_),
                                         "--listen-address=127.0.0.1",
                                         "--bind-interfaces",
                                         "--no-resolv",
                                         "--no-hosts",
                                         "--local=/test/",
                                         "--pid-file=",
                                         "--user=" + std::string(::getuid() == 0 ? "root" : ""),
                                         "--log-facility=-"};
        // Index 9 is the --user entry, kept only for root; an entry inserted before it shifts this
        // number.
        if (::getuid() != 0)
            argv.erase(argv.begin() + 9);
        for (const auto& [alias, target] : records.cnames)
            argv.push_back("--cname=" + alias + "," + target);
        for (const auto& name : records.addresses)
            argv.push_back("--host-record=" + name + ",10.0.0.1");
        // If no start-up line arrives, this object goes at the end of the pass and kills its
        // process before the next attempt.
        auto child = std::make_unique<BackgroundChild>(argv);
        if (child->waitForLine("started", std::chrono::milliseconds(5000), true)) {
            child_ = std::move(child);
            return;
        }
    }
    throw std::runtime_error("dnsmasq did not start");
}

} // namespace tarvo::test
