/*
 * Checks the label and date formatting of licences, then drives the licenses commands end to end
 * and compares exit status, printed text, recorded requests and the licences left afterwards. The
 * fixture creates one product, tests set up licences through its client or service, and run
 * executes a command line whose effects are read back the same way. Argument tests also require
 * that nothing was requested, which fixes validation ahead of network work. The last test puts a
 * proxy between command and service so that an answer can be lost after the licence exists.
 */
#include "Platform/PreferencesSuite.hpp"
#include "ServiceCommandFixture.hpp"
#include "support/ForwardingProxy.hpp"

#include "Platform/Dates.hpp"
#include "TarvoCLI/Commands/Licenses/LicenseFormatting.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

struct LicensesCommand : ServiceCommandFixture {
    ProductResponse product;

    // Google Test builds a new fixture for each TEST_F, so every test begins by creating its own
    // product, whose ID the issue helper and the command lines then use.
    LicensesCommand() {
        product = client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, appId);
    }
    // Passing nullopt gives a licence without a customer. Because neverExpires is set, these
    // licences are listed as Permanent with Never as their expiry.
    LicenseResponse issue(std::optional<std::string> email) {
        return client->issueLicense({.customerEmail = std::move(email), .neverExpires = true}, appId,
                                    product.id);
    }
    // Needs at least one recorded request, since back() on an empty container is undefined, and
    // that request must carry JSON or parse throws. Call it straight after the run being checked.
    nlohmann::json lastBody() const { return nlohmann::json::parse(service.requests().back().body); }
};

// Sets just the two fields that decide the label; a null expiry stands for a licence that does not
// expire.
LicenseResponse licenseWith(std::optional<SubscriptionState> state, std::optional<ServiceDate> expiresAt) {
    LicenseResponse license;
    license.subscriptionState = std::move(state);
    license.expiresAt = expiresAt;
    return license;
}

} // namespace

// A subscription state, when present, wins over the date in both directions: Lapsed stays Lapsed
// with an expiry 60 seconds ahead, and Renewing stays Renewing with one 60 seconds past. Without a
// state the expiry decides, and no expiry at all means Permanent.
TEST(LicenseFormatting, TheSubscriptionStateDecidesAloneThenTheExpiry) {
    auto now = std::chrono::system_clock::now();
    EXPECT_EQ(LicenseFormatting::statusLabel(licenseWith(std::nullopt, std::nullopt)), "Permanent");
    EXPECT_EQ(LicenseFormatting::statusLabel(licenseWith(std::nullopt, now - 1s)), "Expired");
    EXPECT_EQ(LicenseFormatting::statusLabel(licenseWith(std::nullopt, now + 60s)), "Active");
    EXPECT_EQ(LicenseFormatting::statusLabel(
                  licenseWith(SubscriptionState{SubscriptionState::Lapsed{}}, now + 60s)),
              "Lapsed");
    EXPECT_EQ(LicenseFormatting::statusLabel(
                  licenseWith(SubscriptionState{SubscriptionState::Renewing{now + 9h}}, now - 60s)),
              "Renewing");
    EXPECT_EQ(LicenseFormatting::expiresText(licenseWith(std::nullopt, std::nullopt)), "Never");
}

// Parsing yields midnight UTC of the given day, while display converts to the local zone, so the
// printed day can differ from the typed one.
TEST(LicenseFormatting, ExpiryDatesAreWholeUtcDaysShownInTheUsersZone) {
    auto day = LicenseFormatting::parseExpiryDate("2026-01-05");
    ASSERT_TRUE(day);
    EXPECT_EQ(iso8601String(*day), "2026-01-05T00:00:00Z");
    // The whole text must be a real yyyy-MM-dd date. A leading space or trailing time is refused,
    // and so are well-formed but impossible days such as month 13 or 30 February.
    for (const char* text : {"2026/01/05", "05.01.2026", "2026-01-05T10:00", "", "2026-13-01", "2026-02-30",
                             " 2026-01-05", "tomorrow"})
        EXPECT_FALSE(LicenseFormatting::parseExpiryDate(text)) << text;

    // New York is five hours behind UTC in January, so midnight on 5 January is 19:00 on 4 January
    // there, hence the expected Jan 4. Zone and language are forced so the result does not depend
    // on the machine.
    setenv("TZ", "America/New_York", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(LicenseFormatting::expiresText(licenseWith(std::nullopt, *day)), "Jan 4, 2026");
}

TEST_F(LicensesCommand, IssueSendsOnlyWhatWasGivenAndPrintsTheAnswer) {
    auto id = product.id.toString();
    auto plain = run({"licenses", "issue", "-b", bundleId, "--product", id});
    EXPECT_EQ(plain.status, 0) << plain.out;
    // Options that were not given are absent from the body rather than sent as null or false,
    // which leaves an empty object.
    EXPECT_EQ(lastBody(), nlohmann::json::object());
    EXPECT_THAT(plain.out, HasSubstr(" Issued license "));
    EXPECT_THAT(plain.out, Not(HasSubstr("Customer:")));
    EXPECT_THAT(plain.out, HasSubstr("  Expires: Never\n"));

    // A date in the past is accepted and sent as midnight UTC; the command does not compare it
    // with today.
    auto dated = run({"licenses", "issue", "-b", bundleId, "--product", id, "--expires", "2020-01-01",
                      "--email", "c@example.com", "--send-email"});
    EXPECT_EQ(dated.status, 0) << dated.out;
    EXPECT_EQ(lastBody(), (nlohmann::json{{"customerEmail", "c@example.com"},
                                          {"sendEmail", true},
                                          {"expiresAt", "2020-01-01T00:00:00Z"}}));
    auto licenses = client->fetchLicenses(appId, {.email = "c@example.com"}).readable;
    ASSERT_EQ(licenses.size(), 1u);
    // The match stops after "Expires: " because the date text that follows depends on the zone and
    // language in force.
    EXPECT_THAT(dated.out, HasSubstr(" Issued license " + licenses[0].key + "\n  ID: " +
                                     licenses[0].id.toString() + "\n  Customer: c@example.com\n  Expires: "));

    // An explicitly empty email is still sent as an empty string, unlike an omitted one. The list
    // command treats the same input differently and drops the filter.
    run({"licenses", "issue", "-b", bundleId, "--product", id, "--never-expires", "--email", ""});
    EXPECT_EQ(lastBody(), (nlohmann::json{{"customerEmail", ""}, {"neverExpires", true}}));
}

// The bundle ID belongs to no app, yet each case reports its argument error, so arguments are
// checked before the app is looked up. The first case has a bad product ID and a bad date, and
// only the product ID is reported.
TEST_F(LicensesCommand, IssueReportsTheFirstBadArgumentWithoutARequest) {
    auto id = product.id.toString();
    // The options are appended to a common command prefix, and line is the entire expected output
    // without its newline.
    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    const Case cases[] = {
        {{"--product", "nope", "--expires", "tomorrow"}, "Invalid product ID: nope"},
        {{"--product", id, "--expires", "2026-01-05", "--never-expires"},
         "Use either --expires or --never-expires, not both."},
        {{"--product", id, "--send-email"}, "--send-email requires --email."},
        {{"--product", id, "--send-email", "--email", ""}, "--send-email requires --email."},
        {{"--product", id, "--expires", "2026-13-01"}, "Invalid date '2026-13-01'. Use yyyy-MM-dd."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"licenses", "issue", "-b", "com.example.Missing"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        auto result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.line + "\n");
        EXPECT_TRUE(takeRequests().empty()) << c.line;
    }
    // With valid arguments the same missing app now gets past validation, and the failure is
    // reported with the issue prefix instead.
    auto unknown = run({"licenses", "issue", "-b", "com.example.Missing", "--product", id});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_THAT(unknown.out, HasSubstr("Failed to issue license: "));
}

TEST_F(LicensesCommand, ListShowsTheServicesLicensesInItsOrder) {
    auto anonymous = issue(std::nullopt);
    auto named = issue("grace@example.com");
    service.addActivation(named.id.toString(), "hw-1", "Mac");
    auto result = run({"licenses", "list", "-b", bundleId});
    EXPECT_EQ(result.status, 0);
    auto rows = lines(result.out);
    // One header row plus two licences, in the order they were issued.
    ASSERT_EQ(rows.size(), 3u) << result.out;
    EXPECT_THAT(rows[0], testing::MatchesRegex("ID +Customer +Product +Status +Devices +Expires"));
    // A licence without a customer shows a dash in that column. Devices counts activations, so it
    // is 0 here and 1 for the licence that was given one above.
    EXPECT_THAT(rows[1],
                testing::ContainsRegex(anonymous.id.toString() + " +\u2014 +Pro +Permanent +0 +Never"));
    EXPECT_THAT(rows[2], testing::ContainsRegex(named.id.toString() +
                                                " +grace@example.com +Pro +Permanent +1 +Never"));
}

TEST_F(LicensesCommand, ListPassesItsFiltersToTheService) {
    issue("grace@example.com");
    std::string lower = lowerCased(product.id.toString());
    auto none =
        run({"licenses", "list", "-b", bundleId, "--status", "past_due", "--email", "", "--product", lower});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "No licenses found for com.example.Notes.\n");
    auto requests = service.requests();
    // The empty email is left out of the query, and the product ID typed in lower case is sent in
    // the form toString gives.
    EXPECT_EQ(requests.back().target, "/v1/apps/" + appId.toString() +
                                          "/licenses?status=past_due&productId=" + product.id.toString());

    // Status values must match the accepted spelling exactly: past_due works above, while pastDue
    // and a capitalised Active end with 64.
    for (std::string status : {"pastDue", "Active"})
        EXPECT_EQ(run({"licenses", "list", "-b", bundleId, "--status", status}).status, 64);
    auto invalid = run({"licenses", "list", "-b", bundleId, "--product", "x"});
    EXPECT_EQ(invalid.out, "Invalid product ID: x\n");
    EXPECT_TRUE(takeRequests().empty());
}

TEST_F(LicensesCommand, RevokeAsksWithTheKeyThenDeletes) {
    auto license = issue(std::nullopt);
    auto id = license.id.toString();
    atTerminal();
    // Declining counts as success: the status is 0 and the licence is still there.
    auto declined = run({"licenses", "revoke", id, "-b", bundleId}, "no\n");
    EXPECT_EQ(declined.status, 0);
    EXPECT_THAT(declined.out, HasSubstr("Revoke license " + license.key +
                                        "? This deletes it and deactivates all devices."));
    EXPECT_THAT(declined.out, HasSubstr("Cancelled.\n"));
    EXPECT_EQ(client->fetchLicenses(appId).readable.size(), 1u);

    // An empty answer accepts, so pressing Enter at this prompt deletes the licence.
    auto confirmed = run({"licenses", "revoke", id, "-b", bundleId}, "\n");
    EXPECT_EQ(confirmed.status, 0);
    EXPECT_THAT(confirmed.out, HasSubstr(" Revoked license " + license.key + "\n"));
    EXPECT_TRUE(client->fetchLicenses(appId).readable.empty());

    // Here --yes replaces the typed answer. The exact comparison shows that a licence already
    // deleted produces the not-found line alone, with no question before it.
    auto gone = run({"licenses", "revoke", id, "-b", bundleId, "--yes"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.out, "License " + id + " not found for com.example.Notes.\n");
}

// With --activation the deletion addresses the single activation under the licence, so the licence
// survives with an empty activation list. The ID is typed in lower case, but the prompt and
// request path use the service's own spelling.
TEST_F(LicensesCommand, RevokeOfOneDeviceKeepsTheLicense) {
    auto license = issue(std::nullopt);
    auto activation = service.addActivation(license.id.toString(), "hw-1", "Mac");
    std::string activationId = activation["id"];
    std::string lower = lowerCased(activationId);
    atTerminal();
    auto result =
        run({"licenses", "revoke", license.id.toString(), "-b", bundleId, "--activation", lower}, "y\n");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_THAT(result.out,
                HasSubstr("Revoke device " + activationId + " from license " + license.key + "?"));
    EXPECT_THAT(result.out, HasSubstr(" Revoked device from license " + license.key + "\n"));
    EXPECT_EQ(service.requests().back().path, "/v1/apps/" + appId.toString() + "/products/" +
                                                  product.id.toString() + "/licenses/" +
                                                  license.id.toString() + "/activations/" + activationId);
    auto kept = client->fetchLicense(appId, license.id);
    EXPECT_TRUE(kept.activations.empty());
}

// When both IDs are malformed the licence ID is reported first. The random licence ID in the
// second run is well formed though it matches nothing, which lets the check reach the activation
// ID.
TEST_F(LicensesCommand, RevokeChecksBothIdsBeforeAnyRequest) {
    auto badLicense = run({"licenses", "revoke", "abc", "-b", bundleId, "--activation", "def"});
    EXPECT_EQ(badLicense.out, "Invalid license ID: abc\n");
    auto badActivation =
        run({"licenses", "revoke", Uuid::random().toString(), "-b", bundleId, "--activation", "def"});
    EXPECT_EQ(badActivation.status, 1);
    EXPECT_EQ(badActivation.out, "Invalid activation ID: def\n");
    EXPECT_TRUE(takeRequests().empty());
}

TEST_F(LicensesCommand, TheGroupListsItsCommandsInOrder) {
    auto help = run({"licenses"});
    EXPECT_EQ(help.status, 0);
    auto list = help.out.find("  list"), issue = help.out.find("  issue"), revoke = help.out.find("  revoke");
    // Checking revoke alone is enough, because npos is the largest value: the two comparisons
    // below can hold only if issue and list were found as well.
    ASSERT_NE(revoke, std::string::npos) << help.out;
    EXPECT_LT(list, issue);
    EXPECT_LT(issue, revoke);
}

// When the answer to an issue request fails, the command must find out whether the licence was
// made. It reports the new one if it can be found, a plain failure if none was made, and an
// uncertain outcome if the list cannot be read either.
TEST_F(LicensesCommand, ALostIssueAnswerShowsTheLicenseThatWasIssued) {
    ForwardingProxy proxy(service.baseUrl());
    // Sends the command through the proxy, where the faults are armed.
    PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", proxy.baseUrl());
    // With this licence present, reporting just any licence of the customer would be wrong; the
    // command has to pick out the new one.
    issue("c@example.com"); // an earlier licence of the same customer
    const std::string issuePath =
        "/v1/apps/" + appId.toString() + "/products/" + product.id.toString() + "/licenses";
    const std::string listPath = "/v1/apps/" + appId.toString() + "/licenses";
    using Fault = ForwardingProxy::Fault;
    // issued is how many licences the run should add despite the fault, and told is text its
    // output must contain.
    struct Case {
        const char* name;
        Fault fault;
        bool listFails;
        std::size_t issued;
        std::string told;
    };
    // Setting afterForwarding to false makes the fault take effect before the service sees the
    // request, so the 503 case adds no licence, while the cut and 500 cases each add one.
    const std::vector<Case> cases = {
        {"answer cut", Fault{.kind = Fault::Kind::cut}, false, 1, " Issued license "},
        {"500 after it was issued", Fault{.kind = Fault::Kind::status, .status = 500}, false, 1,
         " Issued license "},
        {"503 before", Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503}, false, 0,
         "Failed to issue license: "},
        {"answer cut, list fails", Fault{.kind = Fault::Kind::cut}, true, 1,
         "it may or may not have been made. Check with `tarvo licenses list -b com.example.Notes --product " +
             product.id.toString() + " --email c@example.com` before issuing another"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Licences pile up across the cases, so each compares against its own starting count: 1 to
        // 2, 2 to 3, 3 to 3, then 3 to 4.
        const auto before = client->fetchLicenses(appId, {.email = "c@example.com"}).readable.size();
        proxy.fail("POST", issuePath, c.fault);
        if (c.listFails)
            proxy.fail("GET", listPath, Fault{.kind = Fault::Kind::status, .afterForwarding = false}, 5, 2);
        auto result = run({"licenses", "issue", "-b", bundleId, "--product", product.id.toString(), "--email",
                           "c@example.com", "--never-expires"});
        const auto after = client->fetchLicenses(appId, {.email = "c@example.com"}).readable;
        ASSERT_EQ(after.size(), before + c.issued);
        EXPECT_THAT(result.out, HasSubstr(c.told));
        // Only a licence that was identified gives status 0; both the plain failure and the
        // uncertain outcome give 1.
        EXPECT_EQ(result.status, c.told == " Issued license " ? 0 : 1) << result.out;
        if (c.told == " Issued license ") {
            // The service lists licences in issue order, so the last entry is the one this run
            // made.
            EXPECT_THAT(result.out, HasSubstr(after.back().key)) << "the new licence, not the earlier one";
        }
    }
}
