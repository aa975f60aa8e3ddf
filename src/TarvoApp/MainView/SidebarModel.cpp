/*
 * Builds the sidebar's content as plain values from the selected app and its loaded products, and
 * decides where the window goes when the app changes. Settings come first, then products for a
 * service-hosted app, then releases. Rows that lead somewhere carry their destination with them,
 * so choosing one needs no further lookup. Nothing is kept between calls, so the caller builds the
 * sections again after a change.
 */
#include "TarvoApp/MainView/SidebarModel.hpp"

namespace tarvo {

namespace {

SidebarRow navigationRow(std::string title, std::string systemImage, NavigationItem item) {
    SidebarRow row;
    row.title = std::move(title);
    row.systemImage = std::move(systemImage);
    row.item = std::move(item);
    return row;
}

// No item is set, which is what separates this row from the ones that open a page.
SidebarRow placeholderRow(std::string text) {
    SidebarRow row;
    row.title = std::move(text);
    return row;
}

SidebarSection settingsSection(const App& app) {
    SidebarSection section{.title = "Settings"};
    auto& rows = section.rows;
    rows.push_back(navigationRow("General", "gearshape", {NavigationItem::GeneralSettings{}}));
    // The hosting decides the middle rows: a service-hosted app gets seven rows in all, a
    // self-hosted one six.
    if (app.server()) {
        rows.push_back(navigationRow("Licensing", "checkmark.seal", {NavigationItem::Licenses{}}));
        rows.push_back(navigationRow("Analytics", "chart.bar", {NavigationItem::Analytics{}}));
    } else if (const LocalApp* local = app.local()) {
        // The destination carries the app as it was when the row was built; a later change shows
        // only after the sections are built again.
        rows.push_back(navigationRow("S3 Storage", "server.rack", {NavigationItem::LocalSettings{*local}}));
    }
    rows.push_back(navigationRow("Sparkle", "arrow.trianglehead.2.clockwise", {NavigationItem::Sparkle{}}));
    rows.push_back(navigationRow("Codesigning", "key.2.on.ring", {NavigationItem::Codesigning{}}));
    rows.push_back(navigationRow("DMG Creation", "externaldrive", {NavigationItem::Dmg{}}));
    rows.push_back(navigationRow("Command Line", "apple.terminal", {NavigationItem::CommandLine{}}));
    return section;
}

SidebarSection productsSection(const std::vector<Product>& products) {
    SidebarSection section{
        .title = "Products", .action = SidebarSection::Action::newProduct, .actionTitle = "New Product"};
    for (const Product& product : products) {
        SidebarRow row = navigationRow(product.name, "shippingbox", {NavigationItem::ProductPage{product}});
        row.product = product;
        section.rows.push_back(std::move(row));
    }
    if (products.empty())
        section.rows.push_back(placeholderRow("No products yet"));
    return section;
}

SidebarSection releasesSection(const App& app) {
    SidebarSection section{
        .title = "Releases", .action = SidebarSection::Action::newRelease, .actionTitle = "New Release"};
    const std::vector<Release>& stored = app.releases();
    // Only the rows are sorted. The destination below receives the list in its stored order.
    for (const Release& release : sortedByBundleVersion(stored)) {
        SidebarRow row =
            navigationRow(release.versionDescription(), "", {NavigationItem::ReleasePage{release, stored}});
        row.badge = release.channel;
        row.release = release;
        section.rows.push_back(std::move(row));
    }
    if (stored.empty())
        section.rows.push_back(placeholderRow("No releases yet"));
    return section;
}

} // namespace

std::vector<SidebarSection> sidebarSections(const std::optional<App>& selectedApp,
                                            const std::vector<Product>& products) {
    // Without an app there are no sections at all, not even empty ones with placeholders.
    if (!selectedApp)
        return {};
    std::vector<SidebarSection> sections;
    sections.push_back(settingsSection(*selectedApp));
    if (selectedApp->server())
        sections.push_back(productsSection(products));
    sections.push_back(releasesSection(*selectedApp));
    return sections;
}

// The outer value says whether to move, the inner one where to. From app A to a refreshed A there
// is no move, from A or from nothing to B the move is to General, and from A to nothing it clears
// the destination.
std::optional<std::optional<NavigationItem>> destinationAfterAppChange(const std::optional<App>& before,
                                                                       const std::optional<App>& after) {
    std::optional<Uuid> beforeId = before ? std::optional<Uuid>(before->id()) : std::nullopt;
    std::optional<Uuid> afterId = after ? std::optional<Uuid>(after->id()) : std::nullopt;
    // Two missing apps count as equal too, so nothing moves while no app is selected.
    if (beforeId == afterId)
        return std::nullopt;
    if (after)
        return std::optional<NavigationItem>(NavigationItem{NavigationItem::GeneralSettings{}});
    // An empty inner value inside a present outer one. Returning std::nullopt here would mean
    // "stay" and leave the lost app's page open.
    return std::optional<NavigationItem>();
}

} // namespace tarvo
