/*
 * Builds the settings window with keys, without keys and signed out, the command line tool view
 * for three install situations, and two API key sheets. Fixture controllers stand in for the key
 * service, and replaced seams keep the tool view from probing the machine. The controllers and the
 * preferences folder are static, so they outlast the function calls that hand them to the views.
 */
#include "Gallery.hpp"

#include "Settings/APIKeys/APIKeyTokenSheet.hpp"
#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "Settings/APIKeys/CreateAPIKeySheet.hpp"
#include "Settings/CommandLine/CommandLineToolView.hpp"
#include "Settings/TarvoSettingsView.hpp"

#include <QTemporaryDir>

#include <deque>

namespace tarvo::gallery {

namespace {

/// Keys as the service might list them; loading and fetching change nothing.
class FixtureKeys : public APIKeysControllerProtocol {
public:
    std::vector<APIKey> list;
    bool signedOut = false;
    std::exception_ptr failure;

    std::vector<APIKey> keys() const override { return list; }
    bool isLoading() const override { return false; }
    bool requiresAuthentication() const override { return signedOut; }
    std::exception_ptr error() const override { return failure; }
    void setError(std::exception_ptr error) override { failure = std::move(error); }
    void fetch() override {}
    // No value means that no key was made, so the list stays as it was.
    std::optional<CreatedAPIKey> create(const std::string&, APIKeyScope) override { return std::nullopt; }
    void deleteKey(const APIKey&) override {}
};

// Adds a controller on each call, so screens do not share state. A deque never moves its elements
// when one is appended, which keeps references returned earlier valid; a vector could break them.
FixtureKeys& keys(bool withKeys, bool signedOut = false) {
    static std::deque<FixtureKeys> controllers; // live as long as the gallery
    FixtureKeys* controller = &controllers.emplace_back();
    controller->signedOut = signedOut;
    if (withKeys) {
        // Read once and used as the base for the times below, so their distance from the present
        // is the same on every run: 30 hours, 216 hours (nine days), and no time for the third
        // key.
        const auto now = std::chrono::system_clock::now();
        controller->list = {
            {Uuid::random(), "GitHub Actions", {"release"}, now, now - std::chrono::hours(30)},
            {Uuid::random(), "Nightly builds", {"full"}, now, now - std::chrono::hours(24 * 9)},
            {Uuid::random(), "Release script", {"release"}, now, std::nullopt},
        };
    }
    return *controller;
}

PreferencesSuite gallerySuite() {
    // Static because QTemporaryDir deletes its folder when destroyed; a plain local would take the
    // folder away on return. XDG_CONFIG_HOME is set before the suite is opened, so that a lookup
    // of the configuration folder finds this one, and it stays set for the whole process.
    static QTemporaryDir folder;
    ::setenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit().constData(), 1);
    return *PreferencesSuite::named("com.example.Gallery");
}

CommandLineToolModel::Seams toolAt(std::optional<std::string> installed) {
    CommandLineToolModel::Seams seams;
    seams.bundledExecutable = [] { return std::optional<std::filesystem::path>(); };
    // A fixed environment, so the outcome does not depend on the account that runs the gallery.
    seams.environment = [] { return CLIInstallLocator::Environment{{}, "/home/dev", std::nullopt}; };
    // Only the given path counts as executable: with "/usr/local/bin/tarvo" that path answers true
    // and any other false. Without a value everything answers false.
    seams.probe.isExecutableFile = [installed](const std::filesystem::path& path) {
        return installed && path == *installed;
    };
    // Returns the path unchanged, so no path appears to be a link to another place.
    seams.probe.resolveSymlink = [](const std::filesystem::path& path) { return path; };
    // Reports failure without running the command, so the gallery never asks for elevated rights.
    seams.runPrivileged = [](const std::vector<std::string>&) { return false; };
    return seams;
}

QWidget* window(bool withKeys, bool signedOut = false) {
    auto* view = new TarvoSettingsView(keys(withKeys, signedOut), gallerySuite());
    // Called by hand because the fixture's fetch() does nothing and so cannot prompt the page to
    // show the list.
    view->apiKeys()->refresh();
    return view;
}

} // namespace

std::vector<Screen> settingsScreens() {
    return {
        {"settings-window-keys", [] { return window(true); }, TarvoSettingsView::width,
         TarvoSettingsView::height},
        {"settings-window-no-keys", [] { return window(false); }, TarvoSettingsView::width,
         TarvoSettingsView::height},
        {"settings-window-signed-out", [] { return window(false, true); }, TarvoSettingsView::width,
         TarvoSettingsView::height},
        {"command-line-not-installed", [] { return new CommandLineToolView(toolAt(std::nullopt)); }, 600,
         360},
        {"command-line-installed", [] { return new CommandLineToolView(toolAt("/usr/local/bin/tarvo")); },
         600, 360},
        {"command-line-other-copy", [] { return new CommandLineToolView(toolAt("/opt/homebrew/bin/tarvo")); },
         600, 360},
        {"sheet-new-api-key",
         [] {
             // The callbacks do nothing, and the first calls neither function it is given, so the
             // sheet stays open for drawing.
             auto model = std::make_shared<CreateAPIKeyModel>(
                 keys(false), [](std::function<void()>, std::function<void()>) {}, [](CreatedAPIKey) {},
                 [] {});
             model->setName("GitHub Actions");
             return new CreateAPIKeySheet(model);
         },
         420, 400},
        {"sheet-api-key-token",
         [] {
             return new APIKeyTokenSheet(CreatedAPIKey{Uuid::random(), "GitHub Actions", APIKeyScope::release,
                                                       SecretText("tvk_live_4f9a1c2e7b8d6e5f")});
         },
         460, 300},
    };
}

} // namespace tarvo::gallery
