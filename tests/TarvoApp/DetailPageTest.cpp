/*
 * Checks chooseDetailPage, which turns a destination, an optional app and a licensing flag into a
 * page kind with an identity. One test runs a table of such triples against the expected page. The
 * other holds the destination fixed and changes the app, which must give an unequal page. No
 * window is shown; the results are compared as values.
 */
#include "MainViewFixtures.hpp"

#include "TarvoApp/MainView/DetailPage.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

TEST(DetailPage, ChoosesThePageForEveryDestinationAndSelection) {
    using Kind = DetailPage::Kind;
    App hosted = serverApp();
    // The storage row dereferences own.local(), so this app has to be one that has local settings.
    App own = localApp();
    Product pro = product("Pro");
    Release r = release(4);
    const Uuid hostedId = hosted.id(), ownId = own.id();
    // Wraps a destination twice, into a NavigationItem and then an optional, so that other rows
    // can pass std::nullopt in the same field for no destination.
    auto nav = [](auto value) { return std::optional<NavigationItem>(NavigationItem{value}); };

    struct Case {
        const char* name;
        std::optional<NavigationItem> item;
        std::optional<App> app;
        bool licensing;
        // A row that gives {} expects a default-constructed DetailPage; the table does so where
        // the destination needs an app or licensing that the row lacks.
        DetailPage expected;
    };
    // The second part of an expected page is its identity. It is usually the app's id, but the
    // release row selects `own` and still expects r.id, so two releases of one app count as
    // different pages. Command line expects an empty identity with and without an app, so changing
    // the app leaves that page equal.
    const std::vector<Case> cases{
        {"product with controller",
         nav(NavigationItem::ProductPage{pro}),
         hosted,
         true,
         {Kind::product, pro.id}},
        {"product without controller", nav(NavigationItem::ProductPage{pro}), hosted, false, {}},
        {"analytics", nav(NavigationItem::Analytics{}), hosted, true, {Kind::analytics, hostedId}},
        {"analytics without app", nav(NavigationItem::Analytics{}), std::nullopt, false, {}},
        {"command line without app",
         nav(NavigationItem::CommandLine{}),
         std::nullopt,
         false,
         {Kind::commandLine, {}}},
        {"command line keeps no identity",
         nav(NavigationItem::CommandLine{}),
         own,
         false,
         {Kind::commandLine, {}}},
        {"licensing of a hosted app",
         nav(NavigationItem::Licenses{}),
         hosted,
         true,
         {Kind::licensing, hostedId}},
        {"licensing of an own app", nav(NavigationItem::Licenses{}), own, false, {}},
        {"licensing without app", nav(NavigationItem::Licenses{}), std::nullopt, false, {}},
        {"nothing selected",
         nav(NavigationItem::GeneralSettings{}),
         std::nullopt,
         false,
         {Kind::emptyState, {}}},
        {"no destination, no app", std::nullopt, std::nullopt, false, {Kind::emptyState, {}}},
        {"app without destination", std::nullopt, own, false, {Kind::noDestination, {}}},
        {"storage",
         nav(NavigationItem::LocalSettings{*own.local()}),
         own,
         false,
         {Kind::localSettings, ownId}},
        {"release keeps its own id",
         nav(NavigationItem::ReleasePage{r, {r}}),
         own,
         false,
         {Kind::release, r.id}},
        {"general", nav(NavigationItem::GeneralSettings{}), hosted, true, {Kind::generalSettings, hostedId}},
        {"dmg", nav(NavigationItem::Dmg{}), own, false, {Kind::dmg, ownId}},
        {"codesigning", nav(NavigationItem::Codesigning{}), own, false, {Kind::codesigning, ownId}},
        {"sparkle", nav(NavigationItem::Sparkle{}), own, false, {Kind::sparkle, ownId}},
        {"xcode", nav(NavigationItem::Xcode{}), own, false, {Kind::xcode, ownId}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(chooseDetailPage(c.item, c.app, c.licensing), c.expected) << c.name;
}

TEST(DetailPage, AnotherAppRebuildsTheSamePage) {
    const auto general = std::optional<NavigationItem>(NavigationItem{NavigationItem::GeneralSettings{}});
    // Both sides are general settings pages, so only the app's id can set them apart. This relies
    // on serverApp() giving a new id at each call.
    EXPECT_NE(chooseDetailPage(general, serverApp(), true), chooseDetailPage(general, serverApp(), true));
}

} // namespace
