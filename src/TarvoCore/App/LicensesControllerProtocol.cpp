/*
 * Decides which licences stay visible under the search text and the two filters.
 * filteredLicenses() reads the controller's current state through its virtual getters and hands it
 * to filterLicenses(), which asks matchesStatusFilter() only about licences that passed the other
 * tests. The display status is worked out for the given time, so an unchanged list can give
 * another result later.
 */
#include "TarvoCore/App/LicensesControllerProtocol.hpp"

#include "Platform/Unicode.hpp"

namespace tarvo {

bool matchesStatusFilter(LicenseStatusFilter filter, const License::DisplayStatus& status) {
    using Kind = SubscriptionState::Kind;
    // Null when the status holds another alternative than Subscription; inState() then answers
    // false for whatever kinds it is given.
    const auto* subscription = std::get_if<License::DisplayStatus::Subscription>(&status.value);
    const auto inState = [&](std::initializer_list<Kind> kinds) {
        if (!subscription)
            return false;
        for (Kind kind : kinds)
            if (subscription->state.kind() == kind)
                return true;
        return false;
    };
    switch (filter) {
    case LicenseStatusFilter::active:
        // Two forms count as active: the plain Active alternative and a renewing subscription. A
        // trialing one passes only the trialing filter.
        return std::holds_alternative<License::DisplayStatus::Active>(status.value) ||
               inState({Kind::renewing});
    case LicenseStatusFilter::trialing:
        return inState({Kind::trialing});
    case LicenseStatusFilter::pastDue:
        return inState({Kind::pastDue});
    case LicenseStatusFilter::canceled:
        return inState({Kind::canceling, Kind::lapsed});
    case LicenseStatusFilter::paused:
        return inState({Kind::paused});
    case LicenseStatusFilter::expired:
        return std::holds_alternative<License::DisplayStatus::Expired>(status.value);
    case LicenseStatusFilter::permanent:
        return std::holds_alternative<License::DisplayStatus::Permanent>(status.value);
    }
    // A filter value that no case names lets no licence through.
    return false;
}

std::vector<License> filterLicenses(const std::vector<License>& licenses, const std::string& search,
                                    const std::optional<LicenseStatusFilter>& statusFilter,
                                    const std::optional<Uuid>& productFilter, License::Date now) {
    const std::string foldedSearch = caseFolded(search);
    std::vector<License> result;
    for (const License& license : licenses) {
        // A missing e-mail is searched as empty text, so a search drops that licence, while an
        // empty search skips the test and keeps it. Both sides are folded and any part of the
        // address may match.
        if (!search.empty() &&
            caseFolded(license.customerEmail.value_or("")).find(foldedSearch) == std::string::npos)
            continue;
        if (productFilter && license.product.id != *productFilter)
            continue;
        if (statusFilter && !matchesStatusFilter(*statusFilter, license.displayStatus(now)))
            continue;
        result.push_back(license);
    }
    return result;
}

std::vector<License> LicensesControllerProtocol::filteredLicenses(License::Date now) const {
    return filterLicenses(licenses(), searchText(), statusFilter(), productFilter(), now);
}

} // namespace tarvo
