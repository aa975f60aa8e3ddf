#include "Settings/Licensing/LicensePresentation.hpp"

#include <gmock/gmock.h>

#include <QLocale>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using Date = License::Date;

const Date now = Date(std::chrono::seconds(1'800'000'000));
const QString dash = QString::fromUtf8("\u2014");

License licence(std::optional<Date> expiresAt, std::optional<SubscriptionState> state = std::nullopt) {
    License out;
    out.id = Uuid::random();
    out.expiresAt = expiresAt;
    out.subscriptionState = std::move(state);
    return out;
}

TEST(StatusBadge, TextColourAndExpiryFollowTheDisplayStatus) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Date later = now + 24h * 40, earlier = now - 24h * 40, other = now + 24h * 400;
    struct Case {
        License license;
        QString text;
        BadgeColor color;
        QString expiry;
    } cases[] = {
        {licence(std::nullopt, SubscriptionState{SubscriptionState::Renewing{later}}), "Renewing",
         BadgeColor::green, dateText(later)},
        // The end date, never the cancellation date.
        {licence(std::nullopt, SubscriptionState{SubscriptionState::Canceling{later, other}}), "Canceling",
         BadgeColor::orange, dateText(later)},
        {licence(std::nullopt, SubscriptionState{SubscriptionState::Trialing{later, std::nullopt}}),
         "Trialing", BadgeColor::green, dateText(later)},
        {licence(std::nullopt, SubscriptionState{SubscriptionState::PastDue{later}}), "Past due",
         BadgeColor::orange, dateText(later)},
        {licence(std::nullopt, SubscriptionState{SubscriptionState::Paused{}}), "Paused", BadgeColor::yellow,
         dash},
        {licence(std::nullopt, SubscriptionState{SubscriptionState::Lapsed{}}), "Lapsed", BadgeColor::red,
         dash},
        // A subscription wins over an expiry in the past.
        {licence(earlier, SubscriptionState{SubscriptionState::Renewing{later}}), "Renewing",
         BadgeColor::green, dateText(later)},
        {licence(later), "Active", BadgeColor::green, dateText(later)},
        {licence(now), "Active", BadgeColor::green, dateText(now)},
        {licence(earlier), "Expired", BadgeColor::red, "Expired"},
        {licence(std::nullopt), "Permanent", BadgeColor::green, "Never"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusBadge(c.license.displayStatus(now)), (StatusBadgeLook{c.text, c.color}))
            << c.text.toStdString();
        EXPECT_EQ(expiryText(c.license, now), c.expiry) << c.text.toStdString();
    }
    EXPECT_EQ(dateText(Date(std::chrono::seconds(1'768'392'000))), "Jan 14, 2026"); // noon UTC
}

TEST(LicenseDetail, CustomerDevicesAndDeviceLines) {
    License l = licence(std::nullopt);
    EXPECT_EQ(customerText(l), dash);
    l.customerEmail = "Ann@Example.com";
    EXPECT_EQ(customerText(l), "Ann@Example.com");
    // The service's own count, even beyond the limit and whatever the list holds.
    l.activationCount = 4;
    l.product.deviceLimit = 3;
    EXPECT_EQ(devicesText(l), "4/3");

    struct Case {
        std::string hardwareId;
        QString prefix;
    } ids[] = {
        {"ABCDEFGHIJKLMNOPQRS", QString::fromUtf8("ABCDEFGHIJKL\u2026")},
        {"ABCDEFGHIJKL", QString::fromUtf8("ABCDEFGHIJKL\u2026")},
        {"short", QString::fromUtf8("short\u2026")},
        {"", QString::fromUtf8("\u2026")},
        // Characters as the user sees them: a flag is one.
        {"\U0001F1EB\U0001F1EE"
         "0123456789AB",
         QString::fromUtf8("\U0001F1EB\U0001F1EE"
                           "0123456789A\u2026")},
    };
    for (const Case& c : ids) {
        LicenseActivation device{Uuid::random(), c.hardwareId, std::nullopt, std::nullopt, now};
        EXPECT_EQ(hardwareIdPrefix(device), c.prefix) << c.hardwareId;
    }
    LicenseActivation device{Uuid::random(), "HW", std::nullopt, std::nullopt, now};
    EXPECT_EQ(deviceName(device), "Unknown device");
    EXPECT_FALSE(lastSeenText(device));
    device.name = "Ann's Mac";
    device.lastValidatedAt = now;
    EXPECT_EQ(deviceName(device), "Ann's Mac");
    EXPECT_EQ(lastSeenText(device), "Last seen " + dateText(now));
}

TEST(LicenseList, ProductOptionsNameEachProductOnceInCodePointOrder) {
    auto withProduct = [](const Uuid& id, const std::string& name) {
        License l = licence(std::nullopt);
        l.product.id = id;
        l.product.name = name;
        return l;
    };
    const Uuid zeta = Uuid::random(), alpha = Uuid::random(), accented = Uuid::random();
    const std::vector<License> licenses{withProduct(zeta, "Zeta"), withProduct(alpha, "alpha"),
                                        withProduct(zeta, "Zeta renamed"),
                                        withProduct(accented, "E\u0301lan")}; // decomposed É
    // Upper case before lower case, and the accent composed before comparing (É after "a"); the
    // first licence's name of a product wins.
    EXPECT_THAT(productOptions(licenses),
                testing::ElementsAre(ProductOption{zeta, "Zeta"}, ProductOption{alpha, "alpha"},
                                     ProductOption{accented, "E\u0301lan"}));
    EXPECT_TRUE(productOptions({}).empty());
}

TEST(LicenseList, TheCustomerColumnGivesWaySoNoOtherColumnIsCut) {
    const std::vector<int> ideals{200, 96, 80, 60, 100, 100}; // the others want 436
    const struct {
        int available;
        std::vector<int> widths;
    } cases[] = {
        {800, {364, 96, 80, 60, 100, 100}}, // everything fits: the customer takes the rest
        {636, {200, 96, 80, 60, 100, 100}}, // exactly the ideals
        {556, {120, 96, 80, 60, 100, 100}}, // the customer narrows alone, to its minimum
        {418, {120, 96, 80, 60, 100, 100}}, // and no further: the table scrolls
        {0, {120, 96, 80, 60, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(licenseColumnWidths(c.available, ideals), c.widths);
    }
}

TEST(LicenseList, ALongProductNameGivesWayBeforeTheCustomersAddress) {
    const std::vector<int> ideals{200, 96, 150, 60, 100, 100}; // a 19-character product wants 150
    const struct {
        int available;
        std::vector<int> widths;
    } cases[] = {
        {800, {294, 96, 150, 60, 100, 100}}, // everything fits
        {706, {200, 96, 150, 60, 100, 100}}, // exactly the ideals
        {676, {200, 96, 120, 60, 100, 100}}, // the product narrows first, the address keeps its room
        {646, {200, 96, 90, 60, 100, 100}},  // down to its minimum
        {566, {120, 96, 90, 60, 100, 100}},  // then the customer, to its minimum
        {300, {120, 96, 90, 60, 100, 100}},  // and the table scrolls
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(licenseColumnWidths(c.available, ideals, 2), c.widths);
    }
    // A short name is never widened or cut below its ideal by the rule.
    EXPECT_EQ(licenseColumnWidths(556, {200, 96, 80, 60, 100, 100}, 2),
              (std::vector<int>{120, 96, 80, 60, 100, 100}));
}

} // namespace
} // namespace tarvo
