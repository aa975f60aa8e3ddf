/*
 * Tests the search for an update in an appcast feed, and the version comparison. The fixture
 * serves a stored feed from a loopback server and makes a new checker for each search from the
 * running version, the allowed channels and the feed's path. A search gives no value when there is
 * nothing newer to offer, whereas a feed that cannot be fetched or parsed must throw.
 */
#include "TarvoApp/Shell/UpdateCheck.hpp"

#include "Platform/CurlHttpClient.hpp"
#include "Platform/HttpError.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

struct Feed {
    Feed() {
        server.answer("GET", "/appcast.xml",
                      {.body = readFile(fixturesDir() / "TarvoApp/desktop-appcast.xml"),
                       .contentType = "application/rss+xml"});
    }
    UpdateCheck check(std::string running, std::set<std::string> allowed,
                      const std::string& path = "/appcast.xml") {
        // The set is copied into the callback, so the checker does not depend on the caller's
        // argument staying alive.
        return UpdateCheck(std::make_shared<CurlHttpClient>(), *Url::parse(server.baseUrl() + path),
                           std::move(running), [allowed] { return allowed; });
    }
    LoopbackHttpServer server;
};

} // namespace

TEST(UpdateCheck, FindsTheNewestReleaseOnTheAllowedChannelsOnly) {
    Feed feed;
    struct Case {
        std::string running;
        std::set<std::string> allowed;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        // 0.4.0 is on another channel, 0.5.0 is not published, 0.6.0 would download in clear.
        {"0.1.0", {}, "0.2.0"},
        {"0.1.0", {"beta"}, "0.3.0"},
        {"0.2.0", {}, std::nullopt}, // the running one is the newest it may take
        {"0.2.1", {}, std::nullopt}, // an older release is never offered
        {"0.3.0", {"beta"}, std::nullopt},
        {"0.0.8", {}, "0.2.0"},
    };
    for (const Case& c : cases) {
        std::optional<AppcastItem> update = feed.check(c.running, c.allowed).check();
        // Reduced to the version text, so that finding no update compares equal to a row without a
        // version.
        EXPECT_EQ(update ? std::optional(update->shortVersionString) : std::nullopt, c.found)
            << c.running << " " << testing::PrintToString(c.allowed);
    }
    std::optional<AppcastItem> beta = feed.check("0.1.0", {"beta"}).check();
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->enclosureURL.text(), "https://downloads.example.com/Tarvo-0.3.0.zip");
}

TEST(UpdateCheck, AFeedThatCannotBeReadIsAnError) {
    Feed feed;
    feed.server.answer("GET", "/broken.xml", {.body = "<rss><channel>", .contentType = "application/xml"});
    EXPECT_THROW(feed.check("0.1.0", {}, "/missing.xml").check(), Error); // 404
    EXPECT_THROW(feed.check("0.1.0", {}, "/broken.xml").check(), Error);  // not XML
    UpdateCheck inClear(std::make_shared<CurlHttpClient>(),
                        *Url::parse("http://updates.example.com/appcast.xml"), "0.1.0", {});
    EXPECT_THROW(inClear.check(), Error);
    EXPECT_TRUE(feed.server.requests().size() == 2); // the address in clear was never asked
}

TEST(UpdateCheck, ComparesVersionsPartByPartNumbersByValue) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // In 1.10 against 1.9 the second parts compare as 10 and 9, so the first is newer, though as
    // text it would sort lower. A missing part counts as zero, which makes 1.0 equal to 1, and a
    // letter suffix sorts before the plain number, so 1.2b is older than 1.2.
    const Case cases[] = {
        {"1.10", "1.9", 1}, {"1.0", "1", 0},    {"1.0.1", "1", 1},   {"0.1.0", "0.1.0", 0},
        {"2", "10", -1},    {"1.02", "1.2", 0}, {"1.2b", "1.2", -1}, {"1.2a", "1.2b", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateCheck::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign; an order of 0 stays 0 both ways.
        EXPECT_EQ(UpdateCheck::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}
