#pragma once

#include "Models/License.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace tarvo {

/// The licence list's status filter. Every licence falls under exactly one filter.
enum class LicenseStatusFilter { active, trialing, pastDue, canceled, paused, expired, permanent };

namespace licenseStatusFilter {
inline constexpr std::array<LicenseStatusFilter, 7> allCases{
    LicenseStatusFilter::active,   LicenseStatusFilter::trialing, LicenseStatusFilter::pastDue,
    LicenseStatusFilter::canceled, LicenseStatusFilter::paused,   LicenseStatusFilter::expired,
    LicenseStatusFilter::permanent};
/// Exact raw values only ("past_due", not "pastDue").
std::optional<LicenseStatusFilter> fromRawValue(std::string_view text);
} // namespace licenseStatusFilter

/// Also the filter's id and the service's status query value.
std::string_view rawValue(LicenseStatusFilter filter);
std::string_view title(LicenseStatusFilter filter);
/// The filter a display status falls under.
LicenseStatusFilter statusFilter(const License::DisplayStatus& status);

} // namespace tarvo
