/*
 * Builds the pictures of the main window, each on an application state of its own filled with two
 * fixture apps. `mainWindow` sets the apps first, then the selection, then the page to open, and
 * creates the view once the state is complete. Clipboard and link opener do nothing, so a screen
 * has no effect outside the gallery.
 */
#include "Gallery.hpp"

#include "TarvoApp/MainView/MainView.hpp"

#include <deque>
#include <memory>

namespace tarvo::gallery {

namespace {

class NoClipboard : public Clipboard {
public:
    void setText(const QString&) override {}
    void setUrl(const QUrl&) override {}
};

/// Nothing leaves the gallery.
class NoOpener : public UrlOpener {
protected:
    // Opens nothing and reports false for any address.
    bool openWebAddress(const QUrl&) override { return false; }
};

NoClipboard noClipboard;
NoOpener noOpener;

/// The states outlive the screens drawn from them.
AppState& newState() {
    // States are added and never removed, and each has its own allocation, so the returned
    // reference stays valid while the deque grows.
    static std::deque<std::unique_ptr<AppState>> states;
    states.push_back(std::make_unique<AppState>());
    return *states.back();
}

Release release(std::int64_t build, const char* version, std::optional<std::string> channel) {
    Release r = Release::mock();
    r.id = Uuid::random();
    r.bundleVersion = build;
    r.bundleVersionString = version;
    r.channel = std::move(channel);
    return r;
}

std::vector<App> fixtureApps() {
    ServerApp hosted = ServerApp::mock();
    hosted.id = Uuid::random();
    hosted.name = "Lumen";
    hosted.bundleIdentifier = "com.example.lumen.desktop.preview";
    hosted.iconURL.reset();
    hosted.releases = {release(12, "1.2", std::nullopt)};
    LocalApp own = LocalApp::mock();
    own.id = Uuid::random();
    own.name = "Quarry";
    own.bundleIdentifier = "com.example.quarry";
    own.iconURL.reset();
    // The builds are listed out of order (3, 10, 7), so the order seen in the window has to come
    // from sorting.
    own.releases = {release(3, "1.0", std::nullopt), release(10, "1.3", "beta"),
                    release(7, "1.2", std::nullopt)};
    // The order matters: `mainWindow` selects by index, 0 for Lumen and 1 for Quarry.
    return {App(hosted), App(own)};
}

/// `olderRelease` opens the page of the selected app's second newest release, so the newest
/// one's badge is seen on an unselected row.
QWidget* mainWindow(std::optional<std::size_t> selected, std::optional<NavigationItem> item,
                    bool olderRelease = false) {
    AppState& state = newState();
    state.setApps(fixtureApps());
    if (selected)
        state.setSelectedAppID(state.apps()[*selected].id());
    if (olderRelease && selected) {
        const auto& releases = state.apps()[*selected].releases();
        // Replaces the item passed in. The selected app needs at least two releases: for Quarry
        // the sorted builds are 10, 7 and 3, so index 1 is build 7.
        item = NavigationItem{NavigationItem::ReleasePage{sortedByBundleVersion(releases).at(1), releases}};
    }
    state.setNavigationItem(std::move(item));
    return new MainView(MainViewModel::Inputs{.appState = state}, noClipboard, noOpener);
}

} // namespace

std::vector<Screen> mainWindowScreens() {
    return {
        {"main-window-no-app", [] { return mainWindow(std::nullopt, std::nullopt); }, 900, 600},
        {"main-window-server-app-general",
         [] { return mainWindow(0, NavigationItem{NavigationItem::GeneralSettings{}}); }, 900, 600},
        {"main-window-no-destination", [] { return mainWindow(1, std::nullopt); }, 900, 600},
        {"main-window-local-app-releases", [] { return mainWindow(1, std::nullopt, true); }, 900, 600},
    };
}

} // namespace tarvo::gallery
