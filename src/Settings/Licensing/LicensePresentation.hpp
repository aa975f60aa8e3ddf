#pragma once

// How a licence reads in the licences window: its status badge, the expiry text, the devices
// count, a device's lines and the product filter's choices. One rule each, shared by the table
// and the detail pane.

#include "Models/License.hpp"

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {

enum class BadgeColor { green, orange, yellow, red };

struct StatusBadgeLook {
    QString text;
    BadgeColor color;
    bool operator==(const StatusBadgeLook&) const = default;
};

/// The badge of a display status; the dates it carries play no part.
StatusBadgeLook statusBadge(const License::DisplayStatus& status);

/// The date of a licence's subscription phase: renewal, end (not the cancellation), trial end,
/// end of grace; none for paused, lapsed or no subscription.
std::optional<License::Date> subscriptionDate(const License& license);

/// A date in the user's locale and time zone, abbreviated, without time ("Jan 14, 2026").
QString dateText(License::Date date);

/// The expiry date for an active licence, "Expired", "Never", or a subscription's date ("—" when
/// its phase has none).
QString expiryText(const License& license, License::Date now);

/// The activation count as the service reports it, "/", the product's limit: "2/3".
QString devicesText(const License& license);

/// The e-mail, or "—".
QString customerText(const License& license);

/// A device's name, or "Unknown device".
QString deviceName(const LicenseActivation& activation);
/// The first 12 characters of the hardware identifier and "…", whatever its length.
QString hardwareIdPrefix(const LicenseActivation& activation);
/// "Last seen " and the date, when the device was ever validated.
std::optional<QString> lastSeenText(const LicenseActivation& activation);

struct ProductOption {
    Uuid id;
    std::string name;
    bool operator==(const ProductOption&) const = default;
};

/// Each product of the loaded licences once (the first licence's name wins), sorted by name in
/// plain code-point order after canonical normalization.
std::vector<ProductOption> productOptions(const std::vector<License>& licenses);

/// The ideal width of the licence table's customer column.
constexpr int customerColumnIdeal = 200;
/// The narrowest the other columns become before the customer column gives way (room for an
/// ellipsis and a letter or two).
constexpr int licenseColumnMinimum = 24;

/// The widths of the licence table's columns across `available` points, given each column's
/// ideal (the customer's first, then what each other column's title and texts need). When
/// everything fits, the other columns get their ideals and the customer the rest. Otherwise
/// the other columns give way first, sharing what the customer's ideal leaves in proportion to
/// their ideals; only once what they share is down to their minimum each does the customer
/// column narrow.
std::vector<int> licenseColumnWidths(int available, const std::vector<int>& ideals);

} // namespace tarvo
