/*
 * Checks which sections and rows the sidebar derives from the selected app and its products, and
 * which destination follows a change of app. The section tests hand fixture apps, server-hosted or
 * local, to sidebarSections and read the returned sections by position, so a reordered section
 * breaks the index-based checks as well as the title lists. The last test runs pairs of apps
 * through destinationAfterAppChange. Both functions are called directly on values, without a
 * window or an event loop.
 */
#include "MainViewFixtures.hpp"

#include "TarvoApp/MainView/SidebarModel.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;

namespace {

// Reducing sections to their titles lets one ElementsAre check cover count, order and wording
// together.
std::vector<std::string> titles(const std::vector<SidebarSection>& sections) {
    std::vector<std::string> out;
    for (const auto& section : sections)
        out.push_back(section.title);
    return out;
}

std::vector<std::string> rowTitles(const SidebarSection& section) {
    std::vector<std::string> out;
    for (const auto& row : section.rows)
        out.push_back(row.title);
    return out;
}

TEST(Sidebar, ListsTheSectionsAndSettingsRowsOfEachHostingKind) {
    // Without a selected app there are no sections at all, not even ones holding placeholders.
    EXPECT_TRUE(sidebarSections(std::nullopt, {}).empty());

    App hosted = serverApp();
    auto server = sidebarSections(hosted, {product("Pro")});
    EXPECT_THAT(titles(server), ElementsAre("Settings", "Products", "Releases"));
    EXPECT_THAT(rowTitles(server[0]), ElementsAre("General", "Licensing", "Analytics", "Sparkle",
                                                  "Codesigning", "DMG Creation", "Command Line"));
    // Ties the row labelled "Licensing" to the Licenses destination, which the title check alone
    // would not prove.
    EXPECT_EQ(server[0].rows[1].item, NavigationItem{NavigationItem::Licenses{}});
    EXPECT_EQ(server[0].rows[2].systemImage, "chart.bar");

    App own = localApp();
    // The product passed here must leave no trace, because a local app gets no Products section.
    auto local = sidebarSections(own, {product("ignored")});
    EXPECT_THAT(titles(local), ElementsAre("Settings", "Releases"));
    EXPECT_THAT(rowTitles(local[0]), ElementsAre("General", "S3 Storage", "Sparkle", "Codesigning",
                                                 "DMG Creation", "Command Line"));
    // The storage row carries the app's own record.
    EXPECT_EQ(local[0].rows[1].item, NavigationItem{NavigationItem::LocalSettings{*own.local()}});
    for (const auto& section : {server[0], local[0]})
        for (const auto& row : section.rows)
            EXPECT_NE(row.item, NavigationItem{NavigationItem::Xcode{}});
}

TEST(Sidebar, EmptyListsShowTheirPlaceholderAndKeepTheirAction) {
    auto sections = sidebarSections(serverApp(), {});
    const SidebarSection& products = sections[1];
    EXPECT_THAT(rowTitles(products), ElementsAre("No products yet"));
    EXPECT_TRUE(products.rows[0].isPlaceholder());
    EXPECT_EQ(products.action, SidebarSection::Action::newProduct);
    EXPECT_EQ(products.actionTitle, "New Product");

    const SidebarSection& releases = sections[2];
    EXPECT_THAT(rowTitles(releases), ElementsAre("No releases yet"));
    EXPECT_TRUE(releases.rows[0].isPlaceholder());
    EXPECT_EQ(releases.action, SidebarSection::Action::newRelease);
    EXPECT_EQ(releases.actionTitle, "New Release");
}

TEST(Sidebar, ReleasesGoHighestBuildFirstWithTiesInStoredOrder) {
    // Stored order is builds 3, 7 (tieA), 10, 7 (seven), 7 (tieB). The rows must come out as 10,
    // tieA, seven, tieB, 3, so an unstable sort could fail this test.
    Release three = release(3), ten = release(10, "", "beta"), seven = release(7, "", "Nightly Build");
    Release tieA = release(7, "a"), tieB = release(7, "b");
    std::vector<Release> stored{three, tieA, ten, seven, tieB};
    App app = localApp("Own", stored);

    // Held by value because the vector returned by the call is gone at the end of this statement.
    const SidebarSection releases = sidebarSections(app, {}).back();
    // Stops the test before the fixed row indexes below if the count is wrong.
    ASSERT_EQ(releases.rows.size(), 5u);
    std::vector<Uuid> order;
    for (const auto& row : releases.rows)
        order.push_back(row.release->id);
    EXPECT_THAT(order, ElementsAre(ten.id, tieA.id, seven.id, tieB.id, three.id));

    // Each row carries its release with the app's whole list as stored, and its channel verbatim.
    EXPECT_EQ(releases.rows[0].item, (NavigationItem{NavigationItem::ReleasePage{ten, stored}}));
    EXPECT_EQ(releases.rows[0].title, ten.versionDescription());
    EXPECT_EQ(releases.rows[0].badge, "beta");
    EXPECT_EQ(releases.rows[2].badge, "Nightly Build");
    EXPECT_EQ(releases.rows[4].badge, std::nullopt);
}

TEST(Sidebar, ProductRowsKeepTheGivenOrderAndCarryTheirProduct) {
    Product zeta = product("Zeta"), alpha = product("Alpha");
    auto products = sidebarSections(serverApp(), {zeta, alpha})[1];
    EXPECT_THAT(rowTitles(products), ElementsAre("Zeta", "Alpha"));
    EXPECT_EQ(products.rows[1].item, NavigationItem{NavigationItem::ProductPage{alpha}});
    EXPECT_EQ(products.rows[1].product, alpha);
    EXPECT_EQ(products.rows[1].systemImage, "shippingbox");
}

TEST(Sidebar, AppChangeRuleComparesIdsOnly) {
    App a = serverApp("A");
    App b = localApp("B");
    // Keeps the id of a under a new name, so comparing whole apps instead of ids would report a
    // change.
    App refreshedA = a;
    refreshedA.server()->name = "A renamed";
    const std::optional<NavigationItem> general = NavigationItem{NavigationItem::GeneralSettings{}};

    struct Case {
        std::optional<App> before, after;
        // The outer optional says whether to navigate at all, the inner one where to. An empty
        // outer value leaves the current destination alone, while an outer value holding an empty
        // inner one clears it. The last case therefore spells out an empty
        // std::optional<NavigationItem>, since a bare std::nullopt would mean no change.
        std::optional<std::optional<NavigationItem>> expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt},
        {a, refreshedA, std::nullopt},
        {a, a, std::nullopt},
        {a, b, general},
        {std::nullopt, a, general},
        {a, std::nullopt, std::optional<NavigationItem>()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(destinationAfterAppChange(cases[i].before, cases[i].after), cases[i].expected)
            << "case " << i;
}

} // namespace
