#pragma once

// Which page the main window's detail card shows for a destination and a selected app, and the
// identity the page carries: when the identity changes, the page is built anew and drops its edits.

#include "Models/App.hpp"
#include "Models/NavigationItem.hpp"

#include <optional>

namespace tarvo {

struct DetailPage {
    enum class Kind {
        /// The card with nothing on it: a destination that does not fit the selection.
        blank,
        /// No app selected: "Select an app to get started".
        emptyState,
        /// An app selected but no destination: the heart picture.
        noDestination,
        product,
        analytics,
        commandLine,
        licensing,
        localSettings,
        release,
        generalSettings,
        dmg,
        codesigning,
        sparkle,
        xcode,
    };

    Kind kind = Kind::blank;
    /// The product's, the release's or the app's id; none for the pages that keep their state
    /// across apps (the command-line tool page) and for the pages without content.
    std::optional<Uuid> identity;

    bool operator==(const DetailPage&) const = default;
};

/// The page for `item` with `app` selected. `hasLicensingController` says whether the main window
/// holds a licensing controller (it does exactly while a service-hosted app is selected).
DetailPage chooseDetailPage(const std::optional<NavigationItem>& item, const std::optional<App>& app,
                            bool hasLicensingController);

} // namespace tarvo
