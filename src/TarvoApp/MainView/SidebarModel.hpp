#pragma once

// What the main window's sidebar lists for the selected app, and how its destination follows a
// change of the selected app. Plain values: the sidebar widget draws them and nothing more.

#include "Models/App.hpp"
#include "Models/NavigationItem.hpp"
#include "Models/Product.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

struct SidebarRow {
    std::string title;
    /// The row's system symbol; empty for a placeholder text.
    std::string systemImage;
    /// The destination the row selects; absent for a placeholder text, which is not selectable.
    std::optional<NavigationItem> item;
    /// A release's channel, shown verbatim as a badge.
    std::optional<std::string> badge;
    /// The record behind a product or release row, for its context menu.
    std::optional<Product> product;
    std::optional<Release> release;

    bool isPlaceholder() const { return !item.has_value(); }
};

struct SidebarSection {
    enum class Action { none, newProduct, newRelease };

    std::string title;
    std::vector<SidebarRow> rows;
    Action action = Action::none;
    /// "New Product" or "New Release"; empty without an action.
    std::string actionTitle;
};

/// The sections below the app picker: nothing without a selected app; else "Settings", then
/// "Products" for a service-hosted app, then "Releases" (highest build number first, equal ones
/// in stored order; each row carries the release and the app's whole list in stored order).
std::vector<SidebarSection> sidebarSections(const std::optional<App>& selectedApp,
                                            const std::vector<Product>& products);

/// The destination after the selected app changed from `before` to `after`: General for another
/// app, nothing once the selection is cleared. No value when the destination stays, which is the
/// case for the same app id (a refreshed copy of the app) and for no app before and after.
std::optional<std::optional<NavigationItem>> destinationAfterAppChange(const std::optional<App>& before,
                                                                       const std::optional<App>& after);

} // namespace tarvo
