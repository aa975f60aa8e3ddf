#include "Platform/DnsResolver.hpp"

#include "support/DnsServer.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(DnsResolver, AnswersCnameQueriesFromTheGivenServer) {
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

TEST(DnsResolver, AServerAddressThatIsNoAddressIsRefused) {
    EXPECT_THROW(DnsResolver(DnsResolver::Server{"not an address", 53}), DnsError);
}

} // namespace
} // namespace tarvo
