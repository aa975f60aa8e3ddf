/*
 * Checks how the custom domain box verifies that a domain's CNAME record points to the expected
 * target. The model waits on a ManualClock, so its one-second delay and ten-second repeats pass
 * without real waiting, and it hands lookups to a runner that answers at once or holds them. One
 * test asks a real resolver at a local name server; the others use lambdas with fixed answers.
 * Checks begin after appeared and end with disappeared.
 */
#include "Platform/DnsResolver.hpp"
#include "Settings/General/CustomDomainModel.hpp"

#include "TarvoUI/UiTestSupport.hpp"
#include "support/DnsServer.hpp"

#include "BlockingRunners.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace tarvo {
namespace {

using State = CustomDomainModel::VerificationState;
using namespace std::chrono_literals;

using test::HeldRunner;
using test::runAtOnce;

/// Looks names up at the test's own name server and remembers what it asked.
struct LocalLookup {
    // The pairs are aliases with their targets; the second list holds a name that exists without a
    // CNAME record. Other names do not resolve.
    test::DnsServer server{
        {{{"alias.test", "cname.tarvo.example"}, {"elsewhere.test", "other.example"}}, {"plain.test"}}};
    // Names in the order they were asked, exactly as the model passed them on.
    std::vector<std::string> asked;
    // The returned function captures this object, which therefore has to outlive the models using
    // it. A new resolver is made per call, aimed at the port the test server reports.
    CustomDomainModel::Lookup lookup() {
        return [this](const std::string& name) {
            asked.push_back(name);
            return DnsResolver(DnsResolver::Server{"127.0.0.1", static_cast<std::uint16_t>(server.port())})
                .cname(name);
        };
    }
};

TEST(CustomDomain, ChecksTheRecordAgainstTheLocalNameServer) {
    test::application();
    LocalLookup dns;
    struct Case {
        std::string domain;
        std::string expected;
        State state;
    } cases[] = {
        {"alias.test", "cname.tarvo.example", State::success},
        {"ALIAS.TEST", "CNAME.Tarvo.Example.", State::success},     // case and trailing dot do not count
        {"  alias.test \n", "cname.tarvo.example", State::success}, // looked up trimmed
        {"elsewhere.test", "cname.tarvo.example", State::failure},  // points elsewhere
        {"plain.test", "cname.tarvo.example", State::failure},      // no CNAME record
        {"unknown.test", "cname.tarvo.example", State::failure},    // the name does not resolve
    };
    for (const Case& c : cases) {
        test::ManualClock clock;
        CustomDomainModel box(c.domain, c.expected, dns.lookup(), runAtOnce, clock);
        box.appeared();
        // Appearing only starts the wait; the lookup comes a second later.
        EXPECT_EQ(box.state(), State::idle) << c.domain;
        clock.advance(1s);
        EXPECT_EQ(box.state(), c.state) << c.domain;
        EXPECT_TRUE(box.showsStatus());
    }
    // Index 2 is the padded third case, which holds only because each case before it made exactly
    // one lookup.
    EXPECT_EQ(dns.asked[2], "alias.test");
}

TEST(CustomDomain, TypingRestartsTheOneSecondWaitAndAVerifiedDomainIsCheckedEveryTenSeconds) {
    test::application();
    test::ManualClock clock;
    std::vector<std::string> asked;
    CustomDomainModel box(
        "", "cname.tarvo.example",
        [&](const std::string& name) {
            asked.push_back(name);
            // The answer ends in a dot, as fully qualified names do, and still has to match the
            // target without one.
            return std::optional<std::string>("cname.tarvo.example.");
        },
        runAtOnce, clock);
    box.appeared();
    // The edits are 900 ms apart, so 3.6 seconds pass in total, yet no single pause reaches a
    // second. The 100 ms that follow complete the second after the last edit.
    for (const char* text : {"a", "al", "ali", "alias.test"}) {
        box.setDomain(text);
        clock.advance(900ms);
    }
    EXPECT_TRUE(asked.empty());
    clock.advance(100ms);
    EXPECT_EQ(asked, std::vector<std::string>{"alias.test"});
    EXPECT_EQ(box.state(), State::success);
    // 9900 ms and then 100 ms bracket the ten-second repeat, proving that it comes neither early
    // nor late.
    clock.advance(9900ms);
    EXPECT_EQ(asked.size(), 1u);
    clock.advance(100ms);
    EXPECT_EQ(asked.size(), 2u);

    box.disappeared();
    // Long enough for six more repeats, had leaving the page not stopped them.
    clock.advance(60s);
    EXPECT_EQ(asked.size(), 2u);
}

TEST(CustomDomain, EachRepeatedCheckShowsTheHourglassUntilItsAnswer) {
    test::application();
    test::ManualClock clock;
    HeldRunner held;
    CustomDomainModel box(
        "alias.test", "cname.tarvo.example",
        [](const std::string&) { return std::optional<std::string>("cname.tarvo.example"); }, held.runner(),
        clock);
    box.appeared();
    clock.advance(1s);
    EXPECT_EQ(box.state(), State::loading);
    held.finish();
    EXPECT_EQ(box.state(), State::success);
    clock.advance(10s);
    // The earlier success gives way to loading while the repeat is pending; it does not stay on
    // show until the new answer.
    EXPECT_EQ(box.state(), State::loading);
    held.finish();
    EXPECT_EQ(box.state(), State::success);
}

TEST(CustomDomain, ABlankDomainIsIdleWithoutIconAndNoLookup) {
    test::application();
    for (const char* text : {"", "   \t"}) {
        test::ManualClock clock;
        int lookups = 0;
        CustomDomainModel box(
            "alias.test", "cname.tarvo.example",
            [&](const std::string&) {
                ++lookups;
                return std::optional<std::string>();
            },
            runAtOnce, clock);
        box.appeared();
        clock.advance(1s);
        // A failure is set up first, so the idle state below shows that blanking the field clears
        // an old result.
        EXPECT_EQ(box.state(), State::failure);
        box.setDomain(text);
        clock.advance(1s);
        EXPECT_EQ(box.state(), State::idle);
        EXPECT_FALSE(box.showsStatus());
        clock.advance(30s);
        // The one lookup is that of the initial domain. Neither the edit to blank text nor the 30
        // seconds after it added another.
        EXPECT_EQ(lookups, 1);
    }
}

TEST(CustomDomain, ALookupOvertakenByAnEditNeverSetsTheState) {
    test::application();
    test::ManualClock clock;
    HeldRunner held;
    CustomDomainModel box(
        "old.test", "cname.tarvo.example",
        [](const std::string& name) {
            // The old name's answer would mean failure, so accepting it late would visibly change
            // the state.
            return std::optional<std::string>(name == "new.test" ? "cname.tarvo.example" : "other.example");
        },
        held.runner(), clock);
    box.appeared();
    clock.advance(1s);
    box.setDomain("new.test");
    clock.advance(1s);
    ASSERT_EQ(held.held.size(), 2u);
    EXPECT_EQ(box.state(), State::loading);
    // Answers arrive out of order on purpose: index 1 is the lookup for new.test, index 0 the one
    // for old.test.
    held.finish(1);
    EXPECT_EQ(box.state(), State::success);
    held.finish(0); // the old domain's answer comes last
    EXPECT_EQ(box.state(), State::success);
}

TEST(CustomDomain, AFailingResolverShowsFailureAndWithoutATargetNothingIsChecked) {
    test::application();
    test::ManualClock clock;
    CustomDomainModel failing(
        "alias.test", "cname.tarvo.example",
        [](const std::string&) -> std::optional<std::string> { throw DnsError("no resolver"); }, runAtOnce,
        clock);
    failing.appeared();
    // The exception has to be turned into a state inside the model; with runAtOnce it would
    // otherwise escape through this call.
    clock.advance(1s);
    EXPECT_EQ(failing.state(), State::failure);

    int lookups = 0;
    CustomDomainModel noTarget(
        "alias.test", std::nullopt,
        [&](const std::string&) {
            ++lookups;
            return std::optional<std::string>();
        },
        runAtOnce, clock);
    noTarget.appeared();
    clock.advance(30s);
    EXPECT_EQ(lookups, 0);
    EXPECT_FALSE(noTarget.showsStatus());
    // Without a target there is no record to describe, so the setup paragraph is left out.
    EXPECT_EQ(noTarget.description().find("Setup"), std::string::npos);
}

TEST(CustomDomain, TheDescriptionNamesTheTargetAsCode) {
    test::ManualClock clock;
    // An empty lookup is enough, as the box never appears and no check starts.
    CustomDomainModel box("", "api.tarvo.example", {}, runAtOnce, clock);
    EXPECT_EQ(box.description(),
              "Using a custom domain for your appcast and download links keeps you independent. Your users "
              "will fetch updates from your domain, not Tarvo's.\n\n**Setup**: Create a CNAME record in your "
              "DNS settings that points to `api.tarvo.example`, then enter your domain below.");
}

} // namespace
} // namespace tarvo
