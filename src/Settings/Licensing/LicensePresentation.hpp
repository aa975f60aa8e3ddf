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
/// The narrowest the customer column becomes (an ordinary address still shows whole).
constexpr int customerColumnMinimum = 120;

/// The narrowest the product column becomes (its title still shows whole); a longer name is cut
/// with an ellipsis and shows whole on hover.
constexpr int productColumnMinimum = 90;

/// The widths of the licence table's columns across `available` points, given each column's
/// ideal (the customer's first, then what each other column's title and texts need). The
/// customer column takes the rest, but gives way only after the column at `productColumn` (when
/// given) has narrowed to productColumnMinimum: a long product name is cut before an address is.
/// The other columns always get their ideals, so that no title, badge or date is cut; the
/// customer column narrows down to its minimum, where a long address is cut with an ellipsis (and
/// shows whole on hover). Below that the columns are wider than `available` and the table scrolls.
std::vector<int> licenseColumnWidths(int available, const std::vector<int>& ideals, int productColumn = -1);

} // namespace tarvo
