/*
 * Checks the list of licenses behind the controller: filtering, loading page by page, cancelling
 * and revoking. The filters are tested on FixedLicenses, a list set by hand, because they belong
 * to the shared protocol class. The other tests use Licensing, which joins a real controller and
 * client to a fake service that can be told to fail, change its page size or call back on each
 * request. Failures are not thrown to the caller but kept in the controller's error(), so the
 * tests read that, the list, the change notifications and the number of requests.
 */
#include "TarvoCore/App/LicensesController.hpp"

#include "ControllerTestSupport.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::apiErrorKind;
using test::RecordedRequest;
using Clock = std::chrono::system_clock;

/// The protocol's filters over a list set by hand.
class FixedLicenses : public LicensesControllerProtocol {
public:
    const std::vector<License>& licenses() const override { return list; }
    const std::string& searchText() const override { return search; }
    void setSearchText(std::string text) override { search = std::move(text); }
    const std::optional<LicenseStatusFilter>& statusFilter() const override { return status; }
    void setStatusFilter(std::optional<LicenseStatusFilter> filter) override { status = filter; }
    const std::optional<Uuid>& productFilter() const override { return product; }
    void setProductFilter(std::optional<Uuid> id) override { product = id; }
    const std::optional<Uuid>& selectedLicenseID() const override { return selected; }
    void setSelectedLicenseID(std::optional<Uuid> id) override { selected = id; }
    bool isLoading() const override { return false; }
    const std::exception_ptr& error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = error; }
    using LicensesControllerProtocol::load;
    // Loading and revoking do nothing here: the filters need only the list and the filter values.
    void load(std::stop_token) override {}
    void revokeActivation(const Uuid&, const Uuid&, const Uuid&) override {}
    void revokeLicense(const Uuid&, const Uuid&) override {}

    std::vector<License> list;
    std::string search;
    std::optional<LicenseStatusFilter> status;
    std::optional<Uuid> product;
    std::optional<Uuid> selected;
    std::exception_ptr failure;
};

// Without an expiry date or a subscription the result is a permanent license. The id is random, so
// the tests tell these licenses apart by key.
License license(std::string key, std::optional<std::string> email,
                std::optional<License::Date> expiresAt = {},
                std::optional<SubscriptionState> subscription = {}) {
    License out;
    out.id = Uuid::random();
    out.key = std::move(key);
    out.customerEmail = std::move(email);
    out.expiresAt = expiresAt;
    out.subscriptionState = std::move(subscription);
    return out;
}

std::vector<std::string> keys(const std::vector<License>& licenses) {
    std::vector<std::string> out;
    for (const License& l : licenses)
        out.push_back(l.key);
    return out;
}

TEST(LicensesController, FiltersBySearchProductAndDisplayStatus) {
    // One instant serves both the dates and the filter calls; reading the clock again would make
    // "due-now" expired.
    const auto now = Clock::now();
    const SubscriptionState::Date t = now;
    FixedLicenses f;
    f.list = {
        license("permanent", "Jo@Example.com"),
        license("expired", "ann@example.com", now - std::chrono::hours(1)),
        license("due-now", "has space@example.com", now),
        license("renewing", std::nullopt, {}, SubscriptionState{SubscriptionState::Renewing{t}}),
        license("canceling", "c@example.com", {}, SubscriptionState{SubscriptionState::Canceling{t, t}}),
        license("lapsed", "l@example.com", {}, SubscriptionState{SubscriptionState::Lapsed{}}),
        license("trialing", "t@example.com", {}, SubscriptionState{SubscriptionState::Trialing{t, {}}}),
        license("paused", "p@example.com", {}, SubscriptionState{SubscriptionState::Paused{}}),
        license("pastDue", "d@example.com", {}, SubscriptionState{SubscriptionState::PastDue{t}}),
    };
    const Uuid product = Uuid::random();
    // Only the license at index 1, "expired", gets this product, so the product filter at the end
    // has exactly one match.
    f.list[1].product.id = product;

    EXPECT_EQ(f.filteredLicenses(now).size(), f.list.size());
    f.search = "JO@";
    EXPECT_THAT(keys(f.filteredLicenses(now)), testing::ElementsAre("permanent"));
    f.search = " "; // used as typed, never trimmed
    EXPECT_THAT(keys(f.filteredLicenses(now)), testing::ElementsAre("due-now"));
    f.search.clear();

    // A license expiring exactly at `now` still counts as active; expiry must lie before it. One
    // that is canceling is listed as canceled, together with the lapsed one.
    const std::vector<std::pair<LicenseStatusFilter, std::vector<std::string>>> byStatus{
        {LicenseStatusFilter::active, {"due-now", "renewing"}},
        {LicenseStatusFilter::trialing, {"trialing"}},
        {LicenseStatusFilter::pastDue, {"pastDue"}},
        {LicenseStatusFilter::canceled, {"canceling", "lapsed"}},
        {LicenseStatusFilter::paused, {"paused"}},
        {LicenseStatusFilter::expired, {"expired"}},
        {LicenseStatusFilter::permanent, {"permanent"}},
    };
    for (const auto& [filter, expected] : byStatus) {
        f.status = filter;
        EXPECT_EQ(keys(f.filteredLicenses(now)), expected) << static_cast<int>(filter);
    }
    // An unset filter lets everything through, so the product filter is now tested alone.
    f.status.reset();
    f.product = product;
    EXPECT_THAT(keys(f.filteredLicenses(now)), testing::ElementsAre("expired"));
}

// The members are initialised in the order they are declared, and each needs the ones above it:
// the app needs the session, the product needs the app, and the controller needs both the client
// and the app.
struct Licensing {
    test::ServiceSession s;
    Uuid app = s.addApp();
    ProductResponse pro =
        s.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, app);
    LicensesController controller{s.client, app};

    Uuid issue(const std::string& email) {
        // The fake service needs one of the flags in the body.
        return s.client->issueLicense({.customerEmail = email, .sendEmail = false}, app, pro.id).id;
    }
};

TEST(LicensesController, LoadReplacesTheListAndKeepsItOnFailure) {
    Licensing l;
    // The controller counts as loading from its construction until the first load ends, so an
    // empty list is not yet an answer.
    EXPECT_TRUE(l.controller.isLoading());
    EXPECT_TRUE(l.controller.filteredLicenses().empty());

    const std::string path = "/v1/apps/" + l.app.toString() + "/licenses";
    // The fault stays in place until clearFaults, so the first load fails as a whole.
    l.s.service.failWith("GET", path, 500);
    l.controller.load();
    EXPECT_TRUE(l.controller.licenses().empty());
    EXPECT_EQ(apiErrorKind(l.controller.error()), APIError::Kind::serverError);
    EXPECT_FALSE(l.controller.isLoading());

    l.s.service.clearFaults();
    l.issue("a@example.com");
    // Taken after issuing, so that only the requests of the load itself are counted.
    const std::size_t before = l.s.service.requests().size();
    l.controller.load();
    ASSERT_EQ(l.controller.licenses().size(), 1u);
    const auto requests = l.s.service.requests();
    // The first page asks for no page; the service's page size is what it holds, so the next
    // one is asked for, and, empty, ends the list.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].target, path);
    EXPECT_EQ(requests[before + 1].target, path + "?page=2");
    EXPECT_TRUE(l.controller.error()); // a success leaves the earlier error

    // Connected only now, so the counts leave out the changes made by the loads above.
    test::Notifications notified(l.controller);
    l.controller.load();
    // The reload brings the same license again, and an unchanged list is not announced.
    EXPECT_EQ(notified["licenses"], 0);
    l.controller.setSearchText("");
    l.controller.setStatusFilter(std::nullopt);
    EXPECT_EQ(notified["searchText"] + notified["statusFilter"], 0);
    l.controller.setSearchText("a");
    l.controller.setError(nullptr);
    l.controller.setError(nullptr);
    EXPECT_EQ(notified["searchText"], 1);
    // Unlike the search text, the error is announced on each set, even when it was already null:
    // two calls give two notifications.
    EXPECT_EQ(notified["error"], 2);
}

TEST(LicensesController, LoadsEveryPageOfAListLongerThanTheServicesPage) {
    Licensing l;
    const ProductResponse team =
        l.s.client->createProduct({.name = "Team", .identifier = "team", .deviceLimit = 5}, l.app);
    std::vector<Uuid> ids;
    for (int i = 0; i < 45; ++i) {
        // The last three, on the service's third page only, are of another product.
        const ProductResponse& product = i < 42 ? l.pro : team;
        ids.push_back(l.s.client
                          ->issueLicense(
                              {.customerEmail = "c" + std::to_string(i) + "@example.com", .sendEmail = false},
                              l.app, product.id)
                          .id);
    }
    const std::string path = "/v1/apps/" + l.app.toString() + "/licenses";
    l.controller.load();
    std::vector<Uuid> loaded;
    for (const License& license : l.controller.licenses())
        loaded.push_back(license.id);
    // The pages are joined in the service's order, which here is the order of issuing.
    EXPECT_EQ(loaded, ids);
    EXPECT_EQ(l.s.requestsTo("GET", path), 3); // three pages of 20, 20 and 5
    EXPECT_FALSE(l.controller.isLoading());

    // Search and filters see the whole list.
    l.controller.setSearchText("c44@");
    // "c44@" matches only the last license issued, which came on the third page.
    ASSERT_EQ(l.controller.filteredLicenses().size(), 1u);
    EXPECT_EQ(l.controller.filteredLicenses()[0].id, ids.back());
    l.controller.setSearchText("");
    l.controller.setProductFilter(team.id);
    EXPECT_EQ(l.controller.filteredLicenses().size(), 3u);

    // A licence past the first page can be revoked, and the reload reads every page again.
    l.controller.revokeLicense(team.id, ids.back());
    EXPECT_FALSE(l.controller.error());
    EXPECT_EQ(l.controller.licenses().size(), 44u);
    // The product filter is still set, so of the three Team licenses the two not revoked remain.
    EXPECT_EQ(l.controller.filteredLicenses().size(), 2u);

    // A failing load keeps the list as it was.
    l.s.service.failWith("GET", path, 500);
    l.controller.load();
    EXPECT_EQ(apiErrorKind(l.controller.error()), APIError::Kind::serverError);
    EXPECT_EQ(l.controller.licenses().size(), 44u);
}

TEST(LicensesController, PagingEndsAtTheLastPageAndAFailedLaterPageKeepsWhatWasRead) {
    struct Case {
        const char* name;
        int licenses;
        std::function<void(test::FakeService&)> fault;
        std::size_t loaded;
        int requests;
        std::string error; // the start of the error's text; empty: none
    };
    // A first page of 5 does not tell the page size, so a second is requested, and a 404 there
    // simply ends the list. After two pages of 20, a 404 for the third is reported as a failure.
    // With 25 licenses in pages of ten, the third page holds 5, fewer than the first, and ends the
    // list without a fourth request. Pages of one never come short, so an empty fourth page has to
    // end it. The endless service is stopped after 500 pages of 20, which makes 10000.
    const std::vector<Case> cases = {
        {"past the end refused, one short page", 5,
         [](test::FakeService& service) { service.failLicensePagesFrom(2, 404); }, 5, 2, ""},
        {"pages of ten", 25, [](test::FakeService& service) { service.setLicensePageSize(10); }, 25, 3, ""},
        {"pages of ten, a later page fails", 25,
         [](test::FakeService& service) {
             service.setLicensePageSize(10);
             service.failLicensePagesFrom(3, 500);
         },
         20, 3, "Only the first 20 licenses could be loaded: "},
        {"pages of one", 3, [](test::FakeService& service) { service.setLicensePageSize(1); }, 3, 4, ""},
        {"past the end refused, two full pages", 40,
         [](test::FakeService& service) { service.failLicensePagesFrom(3, 404); }, 40, 3,
         "Only the first 40 licenses could be loaded: "},
        {"a later page fails", 45, [](test::FakeService& service) { service.failLicensePagesFrom(2, 500); },
         20, 2, "Only the first 20 licenses could be loaded: "},
        {"new licenses for ever", 1, [](test::FakeService& service) { service.endlessLicensePages(); }, 10000,
         500, "Only the first 10000 licenses are shown: the service still sent more after 500 pages."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service and controller for each case, so that faults and errors do not carry over.
        Licensing l;
        for (int i = 0; i < c.licenses; ++i)
            l.issue("c" + std::to_string(i) + "@example.com");
        // The fault is set after the licenses have been issued and before the load, so it touches
        // only the paging.
        c.fault(l.s.service);
        l.controller.load();
        EXPECT_EQ(l.controller.licenses().size(), c.loaded);
        // The count goes by path without the query, so requests for later pages are included.
        EXPECT_EQ(l.s.requestsTo("GET", "/v1/apps/" + l.app.toString() + "/licenses"), c.requests);
        EXPECT_FALSE(l.controller.isLoading());
        if (c.error.empty())
            EXPECT_FALSE(l.controller.error());
        else
            EXPECT_THAT(errorMessage(l.controller.error()), testing::StartsWith(c.error));
    }
}

TEST(LicensesController, ACancelledLoadAsksForNoFurtherPageAndKeepsTheListAndErrorAsTheyWere) {
    // Each case cancels at another moment of a second load, after a first one has filled the list.
    struct Case {
        const char* name;
        std::int64_t cancelDuringPage; // 0: before the load starts
        bool laterPagesFail;
        int requests;
    };
    const std::vector<Case> cases = {
        {"cancelled before it starts", 0, false, 0},
        {"cancelled while the first page is read", 1, false, 1},
        {"cancelled while the second page is read", 2, false, 2},
        {"cancelled while a failing page is read", 2, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Licensing l;
        std::vector<Uuid> ids;
        for (int i = 0; i < 45; ++i) // three pages: 20, 20 and 5
            ids.push_back(l.issue("c" + std::to_string(i) + "@example.com"));
        l.controller.load();
        ASSERT_EQ(l.controller.licenses().size(), 45u);
        // Revoked through the client, behind the controller's back: the service now holds 44
        // licenses while the controller still shows 45. If the cancelled load published anything,
        // the count would show it.
        l.s.client->revokeLicense(l.app, l.pro.id, ids.front());
        if (c.laterPagesFail)
            l.s.service.failLicensePagesFrom(2, 500);
        const std::string path = "/v1/apps/" + l.app.toString() + "/licenses";
        // The first load has already made its requests, so only the difference from this number
        // belongs to the cancelled one.
        const int before = l.s.requestsTo("GET", path);

        // The user acts while the page is on its way: its answer still comes back.
        std::stop_source cancel;
        if (c.cancelDuringPage == 0)
            cancel.request_stop();
        l.s.service.onRequest([&](const RecordedRequest& request) {
            // The first page is requested without a page parameter, so its target is the bare
            // path.
            const std::string page =
                c.cancelDuringPage == 1 ? path : path + "?page=" + std::to_string(c.cancelDuringPage);
            if (request.method == "GET" && request.target == page)
                cancel.request_stop();
        });
        test::Notifications notified(l.controller);
        l.controller.load(cancel.get_token());
        // The callback refers to locals of this loop round, so it is removed before they go.
        l.s.service.onRequest({});

        EXPECT_EQ(l.s.requestsTo("GET", path) - before, c.requests);
        EXPECT_EQ(l.controller.licenses().size(), 45u); // neither a part nor the new list
        EXPECT_EQ(notified["licenses"], 0);
        // In the failing case the cancellation wins: the 500 from the second page is not reported.
        EXPECT_FALSE(l.controller.error());
        EXPECT_FALSE(l.controller.isLoading());
    }
}

TEST(LicensesController, RevokingClearsOnlyItsOwnSelectionAndReloads) {
    Licensing l;
    const Uuid first = l.issue("a@example.com");
    const Uuid second = l.issue("b@example.com");
    l.controller.load();

    l.controller.setSelectedLicenseID(first);
    l.controller.revokeLicense(l.pro.id, second);
    // Revoking another license leaves the selection alone.
    EXPECT_EQ(l.controller.selectedLicenseID(), first);
    ASSERT_EQ(l.controller.licenses().size(), 1u);

    l.controller.revokeLicense(l.pro.id, first);
    // The selected license is the one revoked, so the selection is cleared with it.
    EXPECT_FALSE(l.controller.selectedLicenseID());
    EXPECT_TRUE(l.controller.licenses().empty());

    // A failed revocation keeps the list and loads nothing.
    const Uuid third = l.issue("c@example.com");
    l.controller.load();
    const auto loads = l.s.requestsTo("GET", "/v1/apps/" + l.app.toString() + "/licenses");
    l.controller.setSelectedLicenseID(third);
    // `first` is already gone, so the service answers that it is not found, while `third` stays
    // selected and listed.
    l.controller.revokeLicense(l.pro.id, first);
    EXPECT_EQ(apiErrorKind(l.controller.error()), APIError::Kind::notFound);
    EXPECT_EQ(l.controller.selectedLicenseID(), third);
    EXPECT_EQ(l.controller.licenses().size(), 1u);
    // No list request was added: the reload follows only a successful revocation.
    EXPECT_EQ(l.s.requestsTo("GET", "/v1/apps/" + l.app.toString() + "/licenses"), loads);
}

TEST(LicensesController, RevokingAnActivationReloads) {
    Licensing l;
    const Uuid id = l.issue("a@example.com");
    // Added directly at the service, so the controller learns of it only through the load below.
    const auto activation = l.s.service.addActivation(id.toString(), "HW-1", "Mac");
    l.controller.load();
    ASSERT_EQ(l.controller.licenses().at(0).activations.size(), 1u);

    const Uuid activationID = *Uuid::parse(activation["id"].get<std::string>());
    l.controller.revokeActivation(l.pro.id, id, activationID);
    EXPECT_TRUE(l.controller.licenses().at(0).activations.empty());
    // The same activation a second time: the service no longer knows it, and the failure lands in
    // error() instead of being thrown.
    l.controller.revokeActivation(l.pro.id, id, activationID);
    EXPECT_EQ(apiErrorKind(l.controller.error()), APIError::Kind::notFound);
}

} // namespace
} // namespace tarvo
