/*
 * Picks the page by a fixed order of tests: destinations with a condition of their own, then a
 * missing app, then a missing destination, and last a plain mapping from destination to page. The
 * first group must come before the test for an app: the command-line page shows without one, and
 * analytics or licences without one give a blank card, not the empty state. The result depends on
 * the arguments alone.
 */
#include "TarvoApp/MainView/DetailPage.hpp"

#include "Models/Overloaded.hpp"

namespace tarvo {

DetailPage chooseDetailPage(const std::optional<NavigationItem>& item, const std::optional<App>& app,
                            bool hasLicensingController) {
    using Kind = DetailPage::Kind;
    const std::optional<Uuid> appId = app ? std::optional<Uuid>(app->id()) : std::nullopt;

    if (item) {
        // Needs the licensing controller but does not look at the app; the product's id as
        // identity makes two products two different pages.
        if (auto* product = std::get_if<NavigationItem::ProductPage>(&item->value))
            return hasLicensingController ? DetailPage{Kind::product, product->product.id} : DetailPage{};
        if (std::holds_alternative<NavigationItem::Analytics>(item->value))
            return app ? DetailPage{Kind::analytics, appId} : DetailPage{};
        if (std::holds_alternative<NavigationItem::CommandLine>(item->value))
            return {Kind::commandLine, std::nullopt};
        // A licences destination left over from a service-hosted app turns blank once an app
        // without a server part is selected.
        if (std::holds_alternative<NavigationItem::Licenses>(item->value))
            return app && app->server() ? DetailPage{Kind::licensing, appId} : DetailPage{};
    }
    // Tested before the missing destination, so with neither an app nor a destination the answer
    // is emptyState.
    if (!app)
        return {Kind::emptyState, std::nullopt};
    if (!item)
        return {Kind::noDestination, std::nullopt};
    // From here on both app and item hold a value, so appId is set and item may be dereferenced.
    return std::visit(Overloaded{
                          [&](const NavigationItem::LocalSettings&) {
                              return DetailPage{Kind::localSettings, appId};
                          },
                          [&](const NavigationItem::ReleasePage& page) {
                              // The release's id, not the app's: moving between two releases of
                              // one app must build the page anew.
                              return DetailPage{Kind::release, page.release.id};
                          },
                          [&](const NavigationItem::GeneralSettings&) {
                              return DetailPage{Kind::generalSettings, appId};
                          },
                          [&](const NavigationItem::Dmg&) {
                              return DetailPage{Kind::dmg, appId};
                          },
                          [&](const NavigationItem::Codesigning&) {
                              return DetailPage{Kind::codesigning, appId};
                          },
                          [&](const NavigationItem::Sparkle&) {
                              return DetailPage{Kind::sparkle, appId};
                          },
                          [&](const NavigationItem::Xcode&) {
                              return DetailPage{Kind::xcode, appId};
                          },
                          // Handled above; listed so that a new case cannot go unnoticed.
                          [&](const NavigationItem::ProductPage&) { return DetailPage{}; },
                          [&](const NavigationItem::Analytics&) { return DetailPage{}; },
                          [&](const NavigationItem::CommandLine&) { return DetailPage{}; },
                          [&](const NavigationItem::Licenses&) { return DetailPage{}; },
                      },
                      item->value);
}

} // namespace tarvo
