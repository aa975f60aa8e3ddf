#pragma once

// The desktop application as one object: the application controller and its dispatcher, the
// activation hook, the main window with the menu bar, the settings window, the windows opened
// by kind and value, and the application's own update check. main() builds one with the real
// services; tests build one with theirs.

#include "BuildConfig.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoApp/Controller/AppDelegate.hpp"
#include "TarvoApp/Controller/Dispatcher.hpp"
#include "TarvoApp/Controller/SparkleUpdaterDelegate.hpp"
#include "TarvoApp/Shell/ApplicationUpdater.hpp"
#include "TarvoUI/Support/WindowRouter.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMainWindow;

namespace tarvo {

class AccountMenuModel;
class ContentView;

/// Makes the windows that other parts of the application build. Each returns a new top-level
/// window that sets its own title and size and deletes itself when closed.
struct ShellWindows {
    std::function<QWidget*(std::shared_ptr<AppController>, const ReleaseContext&)> release;
    std::function<QWidget*(std::shared_ptr<AppController>, const Uuid& serverAppId)> licenses;
    /// Without a build when the main window's "New App" asks.
    std::function<QWidget*(std::shared_ptr<AppController>, const std::optional<BundleInfo>&)> onboarding;
};

class TarvoShell : public QObject {
public:
    struct Inputs {
        AppServices services;
        ShellWindows windows;
        /// The suite the update channel and the settings window read.
        PreferencesSuite preferences = PreferencesSuite::standard();
        /// How the Help menu's addresses reach the browser or mail program.
        std::function<void(const QUrl&)> openLink;
        /// How the application reads its update feed.
        std::shared_ptr<HttpClient> http;
        Url updateFeedURL = *Url::parse(build::updateFeedUrl);
        /// Shows what an update check found; the standard one uses message boxes.
        ApplicationUpdater::Presenter presentUpdate;
    };

    explicit TarvoShell(Inputs inputs);
    ~TarvoShell() override;

    const std::shared_ptr<AppController>& appController() const { return appController_; }
    QMainWindow& mainWindow() const { return *mainWindow_; }
    ContentView& contentView() const { return *contentView_; }
    WindowRouter& windows() { return router_; }
    /// The menu item with that object name ("settings", "viewLicenses", "refresh",
    /// "checkForUpdates", "help", "website", "contactDeveloper"), or null.
    QAction* action(const QString& objectName) const;

    /// Shows the main window (the window that opens at launch).
    void showMainWindow();
    /// URLs the application was started with or that a later start handed over: each one goes to
    /// the application controller, in order.
    void handleURLs(const QStringList& urls);

    // The windows, one per kind and value: an equal value brings the open window to the front.
    QWidget* openSettings();
    QWidget* openRelease(const ReleaseContext& context);
    QWidget* openLicenses(const Uuid& serverAppId);
    QWidget* openOnboarding(const std::optional<BundleInfo>& bundle);

    /// The identifier "View Licenses" opens: the selected app's when it is service-hosted.
    static std::optional<Uuid> licensesAppID(const AppState& state);

private:
    void buildMenus();
    QWidget* track(QWidget* window);

    Inputs inputs_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::shared_ptr<AppController> appController_;
    std::unique_ptr<AppDelegate> appDelegate_;
    SparkleUpdaterDelegate sparkleUpdaterDelegate_;
    ApplicationUpdater updater_;
    WindowRouter router_;
    std::unique_ptr<QMainWindow> mainWindow_;
    ContentView* contentView_ = nullptr;
    std::unique_ptr<AccountMenuModel> accountMenu_;
    std::vector<QPointer<QWidget>> opened_;
    ScopedConnection appStateConnection_;
};

} // namespace tarvo
