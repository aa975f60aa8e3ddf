/*
 * Checks which display status a licence gets at a given instant, which filter a status falls
 * under, and how licences and subscription states travel to JSON and back. The licence tests start
 * from license() and change one field after another, so later expectations depend on the
 * assignments above them. Tests that code to JSON first open a DateCodingScope, because their
 * encode and decode calls name no date form themselves.
 */
#include "Models/License.hpp"
#include "Models/LicenseStatusFilter.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using Status = License::DisplayStatus;
using test::date;

// A fixed instant that is passed to displayStatus, so the results do not hang on the wall clock.
// Expiry dates in the tests are set relative to it.
const auto now = date(1'800'000'000);

// Leaves expiry, customer email, subscription state and activations unset, which makes it the
// smallest licence the tests use and one that counts as permanent.
License license() {
    License l;
    l.id = test::uuid(20);
    l.key = "KEY-1";
    l.activationCount = 0;
    l.createdAt = date(1'700'000'000);
    l.product = Product{test::uuid(5),      "Pro", "pro", 3, std::nullopt, std::nullopt, std::nullopt, 1,
                        date(1'600'000'000)};
    return l;
}

TEST(License, DisplayStatusAtAnInjectedTime) {
    auto l = license();
    EXPECT_EQ(l.displayStatus(now), Status{Status::Permanent{}});
    // The expiry instant itself still counts as active; only once it lies in the past, here by one
    // second, is the licence expired.
    l.expiresAt = now;
    EXPECT_EQ(l.displayStatus(now), Status{Status::Active{now}});
    l.expiresAt = now - std::chrono::seconds(1);
    EXPECT_EQ(l.displayStatus(now), Status{Status::Expired{*l.expiresAt}});
    const SubscriptionState renewing{SubscriptionState::Renewing{now + std::chrono::hours(24)}};
    // expiresAt is still one second in the past here, so this shows that a subscription state
    // takes precedence over the expiry date.
    l.subscriptionState = renewing;
    EXPECT_EQ(l.displayStatus(now), Status{Status::Subscription{renewing}});
}

TEST(LicenseStatusFilter, EveryStatusFallsUnderExactlyOneFilter) {
    // Two filters gather more than one status: active takes both Active and a renewing
    // subscription, and canceled takes both Canceling and Lapsed.
    const std::pair<Status, LicenseStatusFilter> cases[] = {
        {{Status::Active{now}}, LicenseStatusFilter::active},
        {{Status::Subscription{{SubscriptionState::Renewing{now}}}}, LicenseStatusFilter::active},
        {{Status::Subscription{{SubscriptionState::Trialing{now, std::nullopt}}}},
         LicenseStatusFilter::trialing},
        {{Status::Subscription{{SubscriptionState::PastDue{now}}}}, LicenseStatusFilter::pastDue},
        {{Status::Subscription{{SubscriptionState::Canceling{now, now}}}}, LicenseStatusFilter::canceled},
        {{Status::Subscription{{SubscriptionState::Lapsed{}}}}, LicenseStatusFilter::canceled},
        {{Status::Subscription{{SubscriptionState::Paused{}}}}, LicenseStatusFilter::paused},
        {{Status::Expired{now}}, LicenseStatusFilter::expired},
        {{Status::Permanent{}}, LicenseStatusFilter::permanent},
    };
    for (const auto& [status, filter] : cases)
        EXPECT_EQ(statusFilter(status), filter) << rawValue(filter);
}

TEST(LicenseStatusFilter, RawValuesTitlesAndOrder) {
    // Row order matters: index walks allCases in step with this table, so a filter's row must
    // stand at the same position as its entry there.
    const std::tuple<LicenseStatusFilter, const char*, const char*> cases[] = {
        {LicenseStatusFilter::active, "active", "Active"},
        {LicenseStatusFilter::trialing, "trialing", "Trialing"},
        {LicenseStatusFilter::pastDue, "past_due", "Past due"},
        {LicenseStatusFilter::canceled, "canceled", "Canceled"},
        {LicenseStatusFilter::paused, "paused", "Paused"},
        {LicenseStatusFilter::expired, "expired", "Expired"},
        {LicenseStatusFilter::permanent, "permanent", "Permanent"},
    };
    std::size_t index = 0;
    for (const auto& [filter, raw, text] : cases) {
        EXPECT_EQ(licenseStatusFilter::allCases[index++], filter);
        EXPECT_EQ(rawValue(filter), raw);
        EXPECT_EQ(title(filter), text);
        EXPECT_EQ(licenseStatusFilter::fromRawValue(raw), filter);
    }
    // Lookup by raw value is exact. A title, an enumerator's spelling, the name of a subscription
    // state and empty text give no filter instead of a near match.
    for (const char* text : {"Active", "pastDue", "canceling", ""})
        EXPECT_EQ(licenseStatusFilter::fromRawValue(text), std::nullopt) << text;
}

TEST(License, CodingOfLicencesAndActivations) {
    json::DateCodingScope iso(json::DateCoding::iso8601);
    auto l = license();
    const auto encoded = json::encode(l);
    // An empty activation list is still written as an array, while absent optionals lose their key
    // altogether.
    EXPECT_EQ(encoded["activations"], Json::array());
    for (const char* key : {"expiresAt", "customerEmail", "subscriptionState"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    EXPECT_EQ(json::decode<License>(encoded), l);
    // An explicit null reads the same as a missing key.
    EXPECT_EQ(json::decode<License>(test::with(encoded, "customerEmail", nullptr)), l);

    // The count is read as stored and is not reconciled with the list: a count of 3 stands beside
    // no activations.
    const auto counted = json::decode<License>(test::with(encoded, "activationCount", 3));
    EXPECT_EQ(counted.activationCount, 3);
    EXPECT_TRUE(counted.activations.empty());

    l.expiresAt = now;
    l.customerEmail = "a@example.com";
    l.subscriptionState = SubscriptionState{SubscriptionState::Trialing{now, now}};
    // One activation lacks its optional members and the other has them, so both forms go through
    // the same round trip.
    l.activations = {
        LicenseActivation{test::uuid(30), "HW-1", std::nullopt, std::nullopt, date(1'700'000'500)},
        LicenseActivation{test::uuid(31), "HW-2", "Jane's Mac", now, date(1'700'000'600)}};
    const auto full = json::encode(l);
    EXPECT_EQ(full["subscriptionState"]["state"], "trialing");
    EXPECT_FALSE(full["activations"][0].contains("name"));
    EXPECT_EQ(json::decode<License>(full), l);

    // activations is required although it may be empty, so a decoder must not fall back to an
    // empty list when the key is gone.
    for (const char* key : {"id", "key", "activationCount", "activations", "createdAt", "product"})
        EXPECT_EQ(test::decodingError<License>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    // A missing member is reported at the object that lacks it, here index 1 of the list. The bad
    // value further down is reported at its own key, state.
    auto activations = full["activations"];
    activations[1].erase("hardwareId");
    EXPECT_EQ(test::decodingError<License>(test::with(full, "activations", activations)).codingPathText(),
              "activations.1");
    EXPECT_EQ(test::decodingError<License>(test::with(full, "subscriptionState", Json{{"state", "active"}}))
                  .codingPathText(),
              "subscriptionState.state");
}

TEST(SubscriptionState, EveryCaseRoundTripsInSnakeCase) {
    json::DateCodingScope iso(json::DateCoding::iso8601);
    const auto a = date(1'700'000'000);
    const auto b = date(1'700'086'400);
    // Canceling takes the end date first and the cancellation date second: {a, b} puts a, the
    // 14th, in ends_at and b, 86,400 seconds later, in canceled_at. The texts are compared whole,
    // so keys must come out in alphabetical order.
    const std::pair<SubscriptionState, const char*> cases[] = {
        {{SubscriptionState::Renewing{a}}, R"({"renews_at":"2023-11-14T22:13:20Z","state":"renewing"})"},
        {{SubscriptionState::Canceling{a, b}},
         R"({"canceled_at":"2023-11-15T22:13:20Z","ends_at":"2023-11-14T22:13:20Z","state":"canceling"})"},
        {{SubscriptionState::Trialing{a, std::nullopt}},
         R"({"state":"trialing","trial_ends_at":"2023-11-14T22:13:20Z"})"},
        {{SubscriptionState::Trialing{a, b}},
         R"({"canceled_at":"2023-11-15T22:13:20Z","state":"trialing","trial_ends_at":"2023-11-14T22:13:20Z"})"},
        {{SubscriptionState::PastDue{a}},
         R"({"grace_period_ends_at":"2023-11-14T22:13:20Z","state":"past_due"})"},
        {{SubscriptionState::Paused{}}, R"({"state":"paused"})"},
        {{SubscriptionState::Lapsed{}}, R"({"state":"lapsed"})"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(json::dump(json::encode(state)), text);
        EXPECT_EQ(json::decode<SubscriptionState>(json::parse(text)), state) << text;
    }
}

TEST(SubscriptionState, DecodingRules) {
    json::DateCodingScope iso(json::DateCoding::iso8601);
    const auto trialing = json::decode<SubscriptionState>(
        json::parse(R"({"state":"trialing","trial_ends_at":"2023-11-14T22:13:20Z","canceled_at":null})"));
    EXPECT_EQ(std::get<SubscriptionState::Trialing>(trialing.value).canceledAt, std::nullopt);
    // Members that belong to another state are ignored, not rejected.
    EXPECT_EQ(json::decode<SubscriptionState>(
                  json::parse(R"({"state":"paused","renews_at":"2023-11-14T22:13:20Z"})"))
                  .kind(),
              SubscriptionState::Kind::paused);

    // A trial may leave canceled_at out or null, but a canceling subscription must have it.
    auto missing =
        test::decodingError<SubscriptionState>(R"({"state":"canceling","ends_at":"2023-11-14T22:13:20Z"})");
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_STREQ(missing.what(), R"(No value associated with key "canceled_at".)");
    EXPECT_EQ(test::decodingError<SubscriptionState>("{}").kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(test::decodingError<SubscriptionState>(R"({"state":3})").kind(),
              DecodingError::Kind::typeMismatch);
    // State names must match exactly. These are a filter's raw value, a filter with no state of
    // its own, an enumerator's spelling and a capitalised name.
    for (const char* state : {"canceled", "active", "pastDue", "Renewing"}) {
        auto error = test::decodingError<SubscriptionState>(Json{{"state", state}});
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.what(), std::string("Unknown subscription state: ") + state);
        EXPECT_EQ(error.codingPathText(), "state");
    }
}

} // namespace
} // namespace tarvo
