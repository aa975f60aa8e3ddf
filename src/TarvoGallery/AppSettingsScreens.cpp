/*
 * Builds the settings pages in chosen states, with fixed answers in place of their lookups. The
 * app makers supply a server or a local app, a mock store holds what is saved under its bundle
 * identifier, and the page makers hand both to a view together with its callbacks. Work given to
 * the clock or the runner here is done within the call or dropped, so none is left pending behind
 * a page.
 */
#include "Gallery.hpp"

#include "Settings/Codesigning/CodesigningSettingsView.hpp"
#include "Settings/DMG/DMGSettingsView.hpp"
#include "Settings/General/GeneralSettingsView.hpp"
#include "Settings/Hosting/AppTypeSelector.hpp"
#include "Settings/Xcode/XcodeSettingsView.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

namespace tarvo::gallery {

namespace {

/// Runs what falls due within a second at once and drops the ten-second repeats, so a screen
/// shows the outcome of its first check.
class FirstCheckClock : public Clock {
public:
    // The action runs before this call returns, so the caller must already have set up whatever it
    // relies on. A delay of 1000 ms runs and one of 1001 ms is dropped for good. Running a repeat
    // that schedules itself would recurse without end.
    void after(std::chrono::milliseconds delay, QObject*, std::function<void()> action) override {
        if (delay <= std::chrono::seconds(1))
            action();
    }
};

// Discards what is copied, so that using a page leaves the user's clipboard as it was.
class NoClipboard : public Clipboard {
public:
    void setText(const QString&) override {}
    void setUrl(const QUrl&) override {}
};

// These live at namespace scope because the seams carry bare pointers to them, which must stay
// valid after generalSeams has returned.
FirstCheckClock firstCheck;
NoClipboard noClipboard;

// Both steps run in order on the calling thread, so the results of work are in place when done is
// called, and both are over when this returns.
void runAtOnce(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

// The same answer is given whatever name is looked up. It is captured by value because the lookup
// can run after this function has returned.
GeneralSettingsSeams generalSeams(std::optional<std::string> answer) {
    GeneralSettingsSeams seams;
    seams.clock = &firstCheck;
    seams.clipboard = &noClipboard;
    seams.serverURL = Url::constant("https://api.tarvo.example");
    seams.lookup = [answer](const std::string&) { return answer; };
    seams.lookupRunner = runAtOnce;
    return seams;
}

// The custom domain is assigned even when there is none, so it replaces whatever the mock carried.
App serverApp(std::optional<std::string> customDomain) {
    ServerApp app = ServerApp::mock();
    app.name = "Lumen";
    app.bundleIdentifier = "com.example.lumen";
    app.customDomain = std::move(customDomain);
    app.fullReleaseNotesURL = Url::constant("https://lumen.example.com/release-notes");
    return App(app);
}

// Without releases the list stays as LocalApp::mock() made it; it is not cleared here.
App localApp(bool withReleases) {
    LocalApp app = LocalApp::mock();
    app.name = "Quarry";
    if (withReleases)
        app.releases = {Release::mock()};
    return App(app);
}

/// A page at the size of the detail card that shows it.
Screen page(QString name, std::function<QWidget*()> make, int height, int width = 640) {
    return {std::move(name), std::move(make), width, height};
}

// Both callbacks drop their reply without calling it, so an action started on the page is never
// answered.
QWidget* general(App app, std::optional<std::string> answer = std::nullopt) {
    return new GeneralSettingsView(
        std::move(app), [](const App&, GeneralSettingsModel::SaveReply) {},
        [](const App&, std::function<void(std::exception_ptr)>) {}, generalSeams(std::move(answer)));
}

// The code in brackets at the end of the name is repeated as the third value, so the two have to
// be changed together.
CodesignIdentity developerID() {
    return {"7A3F9C2D1B4E5F60718293A4B5C6D7E8F9012345",
            "Developer ID Application: Jane Appleseed (A1B2C3D4E5)", "A1B2C3D4E5"};
}

/// A settings store holding, for `app`, release settings when given.
std::shared_ptr<StorageControllerProtocol> storeWith(const App& app,
                                                     std::optional<ReleaseSettings> settings) {
    // The settings are stored under the bundle identifier that the pages are also given; under
    // another key they would not be found. With no settings, nothing is written to the store.
    auto storage = std::make_shared<MockStorageController>();
    if (settings)
        storage->setReleaseSettings(settings, app.bundleIdentifier());
    return storage;
}

// The store is filled while the arguments are evaluated, so the settings are there before the
// view's constructor runs.
QWidget* dmg(const App& app, std::optional<ReleaseSettings> settings) {
    return new DMGSettingsView(app.bundleIdentifier(), storeWith(app, std::move(settings)));
}

QWidget* codesigning(const App& app, std::optional<ReleaseSettings> settings,
                     std::vector<CodesignIdentity> identities) {
    // The lambda keeps its own copy of the identities, so the view can ask for them after this
    // function has returned.
    return new CodesigningSettingsView(
        app.bundleIdentifier(), storeWith(app, std::move(settings)), [identities] { return identities; },
        runAtOnce);
}

/// The Xcode page of `app`, its stored project (when given) listing `schemes`.
QWidget* xcode(const App& app, std::optional<XcodeBuildConfiguration> stored,
               std::vector<std::string> schemes) {
    // The scheme lister ignores the path and the project type, so the listed schemes do not depend
    // on a project being on disk.
    auto storage = std::make_shared<MockStorageController>();
    if (stored)
        storage->setXcodeBuildConfiguration(stored, app.bundleIdentifier());
    return new XcodeSettingsView(
        app.bundleIdentifier(), storage,
        [schemes](const std::filesystem::path&, ProjectType) { return schemes; }, runAtOnce);
}

} // namespace

// The first two pages differ only in the lookup's answer: "api.tarvo.example." is the host of the
// server address set in generalSeams, with the final dot of a full DNS name, while
// "elsewhere.example" is a different host.
std::vector<Screen> appSettingsScreens() {
    return {
        page(
            "general-server-domain-verified",
            [] { return general(serverApp("updates.lumen.example.com"), "api.tarvo.example."); }, 800),
        page(
            "general-server-domain-failed",
            [] { return general(serverApp("updates.lumen.example.com"), "elsewhere.example"); }, 800),
        page(
            "general-server-no-domain", [] { return general(serverApp(std::nullopt)); }, 800),
        page(
            "general-local", [] { return general(localApp(true)); }, 440),
        page(
            "general-local-no-releases", [] { return general(localApp(false)); }, 300),
        page(
            "dmg-server-with-identity",
            [] {
                return dmg(serverApp(std::nullopt),
                           ReleaseSettings{developerID(), "notary", true, true, std::nullopt});
            },
            520),
        page(
            "dmg-local-without-identity", [] { return dmg(localApp(true), std::nullopt); }, 520),
        page(
            "codesigning-server-chosen",
            [] {
                // The stored identity is also the first of the two offered, so the page can find
                // its choice in the list. The second has the same holder but another code, which
                // keeps the two apart.
                return codesigning(
                    serverApp(std::nullopt),
                    ReleaseSettings{developerID(), "notary-profile", true, std::nullopt, std::nullopt},
                    {developerID(),
                     {"0FEDCBA987654321", "Developer ID Application: Jane Appleseed (Z9Y8X7W6V5)",
                      "Z9Y8X7W6V5"}});
            },
            480),
        page(
            "codesigning-local-no-certificates", [] { return codesigning(localApp(true), std::nullopt, {}); },
            480),
        page(
            "xcode-server-workspace",
            [] {
                // The stored scheme "Lumen" is one of the three listed, so the saved choice is
                // still on offer.
                return xcode(serverApp(std::nullopt),
                             XcodeBuildConfiguration{
                                 Url::fromFilePath("/Users/jane/Developer/Lumen/Lumen Desktop.xcworkspace"),
                                 ProjectType::workspace, "Lumen"},
                             {"Lumen", "Lumen (Beta)", "LumenKit"});
            },
            460),
        page(
            "xcode-local-no-project", [] { return xcode(localApp(true), std::nullopt, {}); }, 360),
        {"hosting-type-selector", [] { return new AppTypeSelector([](AppType) {}); }, 560, 360},
    };
}

} // namespace tarvo::gallery
