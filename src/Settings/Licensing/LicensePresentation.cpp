/*
 * Turns licences, activations and dates into the texts, badge looks and column widths that the
 * licences window shows, as free functions that keep no state between calls. The expiry text
 * starts from the display status and falls back on the date of the subscription phase. Expiry and
 * last-seen dates share one formatter, so they read alike. The column widths are arithmetic on
 * sizes the caller has measured, so they need no widget.
 */
#include "Settings/Licensing/LicensePresentation.hpp"

#include "Platform/Unicode.hpp"

#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace tarvo {

namespace {

const QString emDash = QString::fromUtf8("\u2014");

QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

StatusBadgeLook statusBadge(const License::DisplayStatus& status) {
    using Kind = SubscriptionState::Kind;
    if (const auto* subscription = std::get_if<License::DisplayStatus::Subscription>(&status.value)) {
        switch (subscription->state.kind()) {
        case Kind::renewing:
            return {"Renewing", BadgeColor::green};
        case Kind::canceling:
            return {"Canceling", BadgeColor::orange};
        case Kind::trialing:
            return {"Trialing", BadgeColor::green};
        case Kind::pastDue:
            return {"Past due", BadgeColor::orange};
        case Kind::paused:
            return {"Paused", BadgeColor::yellow};
        case Kind::lapsed:
            return {"Lapsed", BadgeColor::red};
        }
    }
    if (std::holds_alternative<License::DisplayStatus::Active>(status.value))
        return {"Active", BadgeColor::green};
    if (std::holds_alternative<License::DisplayStatus::Expired>(status.value))
        return {"Expired", BadgeColor::red};
    // Whatever the tests above did not match ends here, so a new status alternative would read as
    // Permanent until it gets its own test.
    return {"Permanent", BadgeColor::green};
}

std::optional<License::Date> subscriptionDate(const License& license) {
    if (!license.subscriptionState)
        return std::nullopt;
    const auto& state = license.subscriptionState->value;
    if (const auto* renewing = std::get_if<SubscriptionState::Renewing>(&state))
        return renewing->renewsAt;
    if (const auto* canceling = std::get_if<SubscriptionState::Canceling>(&state))
        return canceling->endsAt;
    if (const auto* trialing = std::get_if<SubscriptionState::Trialing>(&state))
        return trialing->trialEndsAt;
    if (const auto* pastDue = std::get_if<SubscriptionState::PastDue>(&state))
        return pastDue->gracePeriodEndsAt;
    return std::nullopt;
}

QString dateText(License::Date date) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    // The conversion uses local time, so the day is the user's: 23:30 UTC on January 14 reads as
    // January 15 at UTC+1.
    const QDate day = QDateTime::fromSecsSinceEpoch(seconds).date();
    return QLocale().toString(day, "MMM d, yyyy");
}

QString expiryText(const License& license, License::Date now) {
    const License::DisplayStatus status = license.displayStatus(now);
    if (const auto* active = std::get_if<License::DisplayStatus::Active>(&status.value))
        return dateText(active->expiresAt);
    if (std::holds_alternative<License::DisplayStatus::Expired>(status.value))
        return "Expired";
    if (std::holds_alternative<License::DisplayStatus::Permanent>(status.value))
        return "Never";
    // Only a subscription is left at this point; a paused or lapsed one has no date and gets the
    // dash.
    const std::optional<License::Date> date = subscriptionDate(license);
    return date ? dateText(*date) : emDash;
}

QString devicesText(const License& license) {
    return QString::number(license.activationCount) + "/" + QString::number(license.product.deviceLimit);
}

QString customerText(const License& license) {
    return license.customerEmail ? fromStd(*license.customerEmail) : emDash;
}

QString deviceName(const LicenseActivation& activation) {
    return activation.name ? fromStd(*activation.name) : QString("Unknown device");
}

QString hardwareIdPrefix(const LicenseActivation& activation) {
    const QString id = fromStd(activation.hardwareId);
    // Counts user-perceived characters rather than UTF-16 units, so a surrogate pair or a letter
    // with combining marks is never split. `end` is the unit offset after the last whole character
    // taken; an identifier shorter than 12 characters ends the loop early and is kept whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, id);
    qsizetype end = 0;
    for (int count = 0; count < 12 && end < id.size(); ++count) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return id.left(end) + QString::fromUtf8("\u2026");
}

std::optional<QString> lastSeenText(const LicenseActivation& activation) {
    if (!activation.lastValidatedAt)
        return std::nullopt;
    return "Last seen " + dateText(*activation.lastValidatedAt);
}

std::vector<ProductOption> productOptions(const std::vector<License>& licenses) {
    std::vector<ProductOption> options;
    std::set<Uuid> seen;
    // Products are told apart by id, so two different products with the same name both stay in the
    // list.
    for (const License& license : licenses)
        if (seen.insert(license.product.id).second)
            options.push_back({license.product.id, license.product.name});
    // Normalizing both sides makes a composed and a decomposed "é" compare as equal; the stored
    // name keeps its own form. The stable sort leaves equal names in the order their licences
    // came.
    std::stable_sort(options.begin(), options.end(), [](const ProductOption& a, const ProductOption& b) {
        return toNfc(a.name) < toNfc(b.name);
    });
    return options;
}

std::vector<int> licenseColumnWidths(int available, const std::vector<int>& ideals, int productColumn) {
    std::vector<int> widths(ideals.size(), 0);
    if (ideals.empty())
        return widths;
    int others = 0;
    for (std::size_t i = 1; i < ideals.size(); ++i) {
        widths[i] = std::max(ideals[i], 0);
        others += widths[i];
    }
    const int customerIdeal = std::max(ideals[0], 0);
    // A long product name gives way first, down to its minimum, so that the customer's address
    // keeps its ideal width as long as it can; then the customer narrows.
    if (productColumn > 0 && static_cast<std::size_t>(productColumn) < widths.size()) {
        int& product = widths[static_cast<std::size_t>(productColumn)];
        // The product gives up the smaller of what it has above its minimum and what the columns
        // lack. With 540 available, a customer ideal of 200 and others of 470, 150 of it product,
        // 130 are lacking and the product gives 60, leaving it 90 and the others 410. A product
        // whose ideal is already below the minimum gives nothing and is not widened.
        const int giving = std::min(product - std::min(product, productColumnMinimum),
                                    std::max(others + customerIdeal - available, 0));
        product -= giving;
        others -= giving;
    }
    // In the example above the customer gets 540 - 410 = 130. With 500 available it would be left
    // 90, so it stops at 120 and the total of 530 scrolls. A customer ideal below the minimum
    // lowers that floor, and spare room widens the column past its ideal.
    widths[0] = std::max(available - others, std::min(customerColumnMinimum, customerIdeal));
    return widths;
}

} // namespace tarvo
