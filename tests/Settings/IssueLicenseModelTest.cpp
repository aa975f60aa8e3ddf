/*
 * Runs IssueLicenseModel against the fixture's licence service and checks both the requests that
 * arrive and what the sheet shows. The sheet hands its blocking call to a runner: runAtOnce
 * completes it inside issue(), while HeldRunner keeps it until finish(), which makes the state in
 * between visible. The last test puts a ForwardingProxy between sheet and service to lose or
 * replace answers, and reads the stored licences through a client that bypasses it.
 */
#include "Settings/Licensing/IssueLicenseModel.hpp"

#include "Platform/Dates.hpp"

#include "LicensingFixtures.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::apiErrorKind;
using Json = nlohmann::json;
using Mode = IssueLicenseModel::ExpiryMode;

// Members are initialised in the order they are declared, so pro must stay above issuePath, which
// is built from its id.
struct IssueSession : test::LicensingSession {
    ProductResponse pro = addProduct("Pro", 2, 86400 * 30);
    std::string issuePath = appPath + "/products/" + pro.id.toString() + "/licenses";
    // A fixed opening time makes the default custom expiry predictable.
    IssueLicenseModel::Date opened = IssueLicenseModel::Date(std::chrono::seconds(1'800'000'123));
    int dismissed = 0;

    // The dismiss callback captures this, so the session must outlive the sheet.
    std::shared_ptr<IssueLicenseModel> sheet(BlockingRunner run = test::runAtOnce) {
        return std::make_shared<IssueLicenseModel>(
            licensing, pro.id, "Pro", std::move(run), [this] { ++dismissed; }, opened);
    }
};

TEST(IssueLicenseModel, TheRequestCarriesOnlyWhatTheFormSays) {
    // Has to equal IssueSession::opened: the table is built before any session exists, and the
    // expected dates start from this value.
    const auto opened = IssueLicenseModel::Date(std::chrono::seconds(1'800'000'123));
    // 365 days of 86,400 seconds are 31,536,000. The default custom date lies that far after
    // opening, not the 30 days given to the product.
    const std::string inAYear = iso8601String(opened + std::chrono::seconds(31'536'000));
    struct Case {
        const char* name;
        std::function<void(IssueLicenseModel&)> edit;
        Json body;
    } cases[] = {
        {"untouched", [](IssueLicenseModel&) {}, Json::object()},
        {"never", [](IssueLicenseModel& m) { m.setExpiryMode(Mode::never); }, {{"neverExpires", true}}},
        {"custom date untouched",
         [](IssueLicenseModel& m) { m.setExpiryMode(Mode::custom); },
         {{"expiresAt", inAYear}}},
        {"custom, away and back",
         [](IssueLicenseModel& m) {
             // Leaving custom and coming back must neither lose the date nor move it.
             m.setExpiryMode(Mode::custom);
             m.setExpiryMode(Mode::never);
             m.setExpiryMode(Mode::custom);
         },
         {{"expiresAt", inAYear}}},
        {"custom, then product duration",
         [](IssueLicenseModel& m) {
             // The date set by custom must not leak out: the product's duration is asked for by
             // sending no expiry field at all.
             m.setExpiryMode(Mode::custom);
             m.setExpiryMode(Mode::productDuration);
         },
         Json::object()},
        {"e-mail as typed, no notification",
         [](IssueLicenseModel& m) { m.setCustomerEmail("  abc "); },
         {{"customerEmail", "  abc "}}},
        {"e-mail with notification",
         [](IssueLicenseModel& m) {
             m.setCustomerEmail("ann@example.com");
             m.setSendEmail(true);
         },
         {{"customerEmail", "ann@example.com"}, {"sendEmail", true}}},
        {"notification on, e-mail emptied",
         [](IssueLicenseModel& m) {
             // The order matters: the toggle is still on when the address goes, and sendEmail must
             // then be left out along with it.
             m.setCustomerEmail("ann@example.com");
             m.setSendEmail(true);
             m.setCustomerEmail("");
         },
         Json::object()},
    };
    for (const Case& c : cases) {
        // A new session for each case, so that its service has seen one POST.
        IssueSession s;
        auto sheet = s.sheet();
        c.edit(*sheet);
        sheet->issue();
        // Compares the whole body, so a superfluous field, even a null or false one, fails the
        // case.
        EXPECT_EQ(s.onlyBody("POST", s.issuePath), c.body) << c.name;
        EXPECT_TRUE(sheet->issuedLicense()) << c.name;
    }
}

TEST(IssueLicenseModel, IssuingShowsTheKeyOnceAndAFailureKeepsTheForm) {
    IssueSession s;
    test::HeldRunner held;
    auto sheet = s.sheet(held.runner());
    EXPECT_EQ(sheet->sheetTitle(), "Issue License");
    sheet->setCustomerEmail("ann@example.com");
    sheet->setSendEmail(true);
    EXPECT_TRUE(sheet->notificationEnabled());
    sheet->setCustomerEmail("");
    // The box is off, the toggle keeps its value.
    EXPECT_FALSE(sheet->notificationEnabled());
    EXPECT_TRUE(sheet->sendEmail());
    sheet->setCustomerEmail("ann@example.com");

    s.service.failWith("POST", s.issuePath, 422, R"({"error":"Not today."})");
    sheet->issue();
    // The state changes inside issue(), before the held call has run.
    EXPECT_TRUE(sheet->isIssuing());
    EXPECT_FALSE(sheet->issueEnabled());
    sheet->issue(); // a second press while it runs
    EXPECT_EQ(held.held.size(), 1u);
    held.finish();
    EXPECT_TRUE(sheet->error());
    EXPECT_FALSE(sheet->isIssuing());
    EXPECT_FALSE(sheet->issuedLicense());
    EXPECT_EQ(sheet->customerEmail(), "ann@example.com");
    sheet->clearError();

    // The form is not filled in again; the retry relies on what the failed attempt left there.
    s.service.clearFaults();
    sheet->issue();
    held.finish();
    ASSERT_TRUE(sheet->issuedLicense());
    EXPECT_EQ(sheet->sheetTitle(), "License Issued");
    EXPECT_THAT(sheet->issuedLicense()->key, testing::StartsWith("TARVO-"));
    // Three presses but two requests: the refused one and the retry.
    EXPECT_EQ(s.requestsFor("POST", s.issuePath).size(), 2u);
    sheet->close();
    // A count of one also shows that issuing by itself did not dismiss the sheet, which would have
    // hidden the key.
    EXPECT_EQ(s.dismissed, 1);
}

TEST(IssueLicenseModel, ALostAnswerShowsTheLicenseThatWasIssuedInsteadOfLeavingItUnseen) {
    using Fault = test::ForwardingProxy::Fault;
    struct Case {
        const char* name;
        Fault fault;
        bool listFails;
        // What the service really stores, as opposed to shown, which is what the sheet can find
        // out about it.
        std::size_t issued;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"answer cut", Fault{.kind = Fault::Kind::cut}, false, 1, true},
        {"500 after it was issued", Fault{.kind = Fault::Kind::status, .status = 500}, false, 1, true},
        {"503 before", Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503}, false, 0,
         false},
        {"answer cut, list fails", Fault{.kind = Fault::Kind::cut}, true, 1, false},
    };
    IssueSession s;
    test::ForwardingProxy proxy(s.service.baseUrl());
    // Same app and token as the fixture's controller, but its requests pass through the proxy.
    auto proxied = std::make_shared<LicensingController>(
        std::make_shared<APIClient>(*Url::parse(proxy.baseUrl()), s.token), s.app);
    // Makes the customer's address ambiguous: a sheet that took any licence of this customer could
    // show the wrong key.
    s.issue(s.pro, "c@example.com"); // an earlier licence of the same customer
    const std::string listPath = s.appPath + "/licenses";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case because the session is shared. The counts before issuing run
        // 1, 2, 3, 3, as the 503 case adds nothing.
        const auto before = s.client->fetchLicenses(s.app, {.email = "c@example.com"}).readable.size();
        proxy.fail("POST", s.issuePath, c.fault);
        if (c.listFails)
            // The read before the issue goes through; the one after it fails.
            proxy.fail("GET", listPath, Fault{.kind = Fault::Kind::status, .afterForwarding = false}, 5, 2);
        auto sheet = std::make_shared<IssueLicenseModel>(proxied, s.pro.id, "Pro", test::runAtOnce, [] {});
        sheet->setCustomerEmail("c@example.com");
        sheet->issue();
        const auto after = s.client->fetchLicenses(s.app, {.email = "c@example.com"}).readable;
        // Stops here on a mismatch, before back() is read.
        ASSERT_EQ(after.size(), before + c.issued);
        EXPECT_EQ(sheet->issuedLicense().has_value(), c.shown) << errorMessage(sheet->error());
        if (c.shown) {
            // Relies on the list ending with the newest licence. With the POST's answer lost, the
            // sheet can have this key only from reading the list.
            EXPECT_EQ(sheet->issuedLicense()->key, after.back().key)
                << "the new licence, not the earlier one";
            EXPECT_FALSE(sheet->error());
        } else {
            EXPECT_TRUE(sheet->error());
        }
        if (c.listFails) {
            // The licence was made here, but the sheet cannot know it. The text must leave that
            // open, or the user might issue a second one.
            EXPECT_THAT(errorMessage(sheet->error()),
                        testing::HasSubstr("it may or may not have been made. Check the product's licenses "
                                           "of c@example.com in the Licenses window before issuing another"));
        }
    }
}

} // namespace
} // namespace tarvo
