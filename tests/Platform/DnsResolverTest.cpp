/*
 * Checks CNAME lookups against servers on the loopback address. A lookup ends in one of three
 * ways: the target, nothing for a name that exists without such a record, or a DnsError when no
 * usable answer comes. The failing lookups meet a server without the name, a port nobody holds any
 * more, and a socket that stays silent.
 */
#include "Platform/DnsResolver.hpp"

#include "support/DnsServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo {
namespace {

TEST(DnsResolver, AnswersCnameQueriesFromTheGivenServer) {
    // The first list pairs aliases with their targets, the second holds names that exist without
    // one. Letter case and a final dot in the question make no difference.
    test::DnsServer server({{{"alias.test", "target.example.com"}}, {"plain.test"}});
    DnsResolver resolver(DnsResolver::Server{"127.0.0.1", static_cast<std::uint16_t>(server.port())});

    struct Case {
        std::string name;
        std::optional<std::string> target;
    } cases[] = {
        {"alias.test", "target.example.com"},
        {"ALIAS.test", "target.example.com"},
        {"alias.test.", "target.example.com"},
        {"plain.test", std::nullopt}, // an address, but no CNAME record
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolver.cname(c.name), c.target) << c.name;
}

TEST(DnsResolver, UnknownAndRefusedNamesAreErrors) {
    test::DnsServer server({{{"alias.test", "target.test"}}, {}});
    DnsResolver resolver(DnsResolver::Server{"127.0.0.1", static_cast<std::uint16_t>(server.port())});
    // The server was given neither name. Both must throw, since an empty result would claim that
    // the name exists without a CNAME.
    EXPECT_THROW(resolver.cname("unknown.test"), DnsError);
    EXPECT_THROW(resolver.cname("outside.example"), DnsError);
}

TEST(DnsResolver, AServerThatIsGoneIsAnError) {
    // Nothing listens on this port once the server has gone.
    int port = 0;
    {
        test::DnsServer server({});
        port = server.port();
    }
    DnsResolver resolver(DnsResolver::Server{"127.0.0.1", static_cast<std::uint16_t>(port)},
                         std::chrono::milliseconds(200));
    EXPECT_THROW(resolver.cname("alias.test"), DnsError);
}

TEST(DnsResolver, AServerThatNeverAnswersTimesOut) {
    // Bound but never read, this socket lets queries arrive and pile up unanswered. No refusal
    // comes back as it may from a closed port, so only the 100 ms limit can end the wait.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero, so the system picks a free one. getsockname writes it into the same
    // struct in network byte order, hence the ntohs below.
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    DnsResolver resolver(DnsResolver::Server{"127.0.0.1", ntohs(address.sin_port)},
                         std::chrono::milliseconds(100));
    EXPECT_THROW(resolver.cname("alias.test"), DnsError);
    ::close(silent);
}

TEST(DnsResolver, TheSystemsConfigurationMakesAResolver) {
    // Only made, never asked: the tests stay on this computer.
    EXPECT_NO_THROW(DnsResolver());
}

TEST(DnsResolver, AServerAddressThatIsNoAddressIsRefused) {
    // The constructor itself throws, before anything is asked.
    EXPECT_THROW(DnsResolver(DnsResolver::Server{"not an address", 53}), DnsError);
}

} // namespace
} // namespace tarvo
