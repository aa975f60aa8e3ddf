/*
 * Maps the licence list's filters to their query values and titles, and sorts each display status
 * under one filter. A single table, indexed by the enumerator's numeric value, serves the lookups
 * in both directions, while statusFilter works on the status variant alone.
 */
#include "Models/LicenseStatusFilter.hpp"

#include "Models/Overloaded.hpp"

namespace tarvo {

namespace {
struct FilterText {
    std::string_view rawValue;
    std::string_view title;
};
// Row order must equal the enumerator order of LicenseStatusFilter, since the position is the only
// link between them; a swapped pair would still compile but give wrong texts.
constexpr std::array<FilterText, 7> texts{{
    {"active", "Active"},
    {"trialing", "Trialing"},
    {"past_due", "Past due"},
    {"canceled", "Canceled"},
    {"paused", "Paused"},
    {"expired", "Expired"},
    {"permanent", "Permanent"},
}};
} // namespace

std::optional<LicenseStatusFilter> licenseStatusFilter::fromRawValue(std::string_view text) {
    for (std::size_t index = 0; index < texts.size(); ++index) {
        // "past_due" matches at index 2, which is LicenseStatusFilter::pastDue. The comparison is
        // exact, including case.
        if (texts[index].rawValue == text)
            return static_cast<LicenseStatusFilter>(index);
    }
    return std::nullopt;
}

std::string_view rawValue(LicenseStatusFilter filter) {
    return texts[static_cast<std::size_t>(filter)].rawValue;
}

std::string_view title(LicenseStatusFilter filter) { return texts[static_cast<std::size_t>(filter)].title; }

// Different statuses may share a filter: a renewing subscription and an unexpired licence without
// one both count as active.
LicenseStatusFilter statusFilter(const License::DisplayStatus& status) {
    using Kind = SubscriptionState::Kind;
    return std::visit(
        Overloaded{
            [](const License::DisplayStatus::Subscription& s) {
                switch (s.state.kind()) {
                case Kind::renewing:
                    return LicenseStatusFilter::active;
                case Kind::trialing:
                    return LicenseStatusFilter::trialing;
                case Kind::pastDue:
                    return LicenseStatusFilter::pastDue;
                case Kind::paused:
                    return LicenseStatusFilter::paused;
                // Both kinds leave the switch and end as canceled, so a lapsed subscription is not
                // listed under expired. A kind added without its own case would land there too.
                case Kind::canceling:
                case Kind::lapsed:
                    break;
                }
                return LicenseStatusFilter::canceled;
            },
            [](const License::DisplayStatus::Permanent&) { return LicenseStatusFilter::permanent; },
            [](const License::DisplayStatus::Active&) { return LicenseStatusFilter::active; },
            [](const License::DisplayStatus::Expired&) { return LicenseStatusFilter::expired; },
        },
        status.value);
}

} // namespace tarvo
