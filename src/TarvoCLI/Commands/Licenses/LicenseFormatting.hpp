#pragma once

#include "TarvoAPI/LicenseRecords.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::LicenseFormatting {

/// The status shown for a license: its subscription state when it has one, otherwise
/// "Permanent", "Expired" or "Active" by its expiry against the current time.
std::string statusLabel(const LicenseResponse& license);
/// "Never", or the expiry day in the user's locale and time zone (medium date style, no time).
std::string expiresText(const LicenseResponse& license);
/// A whole "yyyy-MM-dd" text as 00:00:00 UTC of that calendar day; nothing for any other text
/// or for a day that does not exist.
std::optional<ServiceDate> parseExpiryDate(std::string_view text);

} // namespace tarvo::LicenseFormatting
