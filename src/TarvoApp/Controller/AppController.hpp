#pragma once

// The one owner of the desktop application's services. It restores the remembered selection and
// the cached app list at once, keeps the list fresh through one queue of refreshes, routes
// imported builds to the release or onboarding window, and signs the user out when the service
// says the sign-in is no longer valid.
//
// Everything here is called on the UI thread; its blocking core calls go through the dispatcher
// and their outcomes come back to the UI thread before any shared state is written.

#include "Models/AppState.hpp"
#include "Platform/Log.hpp"
#include "TarvoApp/Controller/AppServices.hpp"
#include "TarvoApp/Controller/Dispatcher.hpp"
#include "TarvoApp/Controller/MainViewDelegate.hpp"
#include "TarvoCore/Extensions/ItemProvider.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {

class AppController final : public MainViewDelegate {
public:
    /// Called with null on success, else with the error, on the UI thread.
    using Completion = std::function<void(std::exception_ptr)>;

    /// Takes the services, creates the shared UI state, registers itself as the API client's
    /// observer and restores the selection ("selectedAppId") and the cached list ("cachedApps").
    /// Sends nothing.
    AppController(AppServices services, Dispatcher& dispatcher);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    const AppServices& services() const { return services_; }
    AppState& appState() { return appState_; }
    /// Where the windows' own controllers run their blocking calls.
    Dispatcher& dispatcher() { return dispatcher_; }

    /// Queues a full refresh: both app lists (service-hosted first), joined, sorted by name,
    /// shown and cached. Runs start in the order asked for, one after another; a failed run
    /// writes nothing and holds up nothing behind it. One that fails because the stored API
    /// token cannot be read says so in the application's error, once until a refresh succeeds.
    void refresh(Completion done) override;
    void refresh() { refresh(Completion{}); }
    /// Queues a reload of one app, replaced in place in the list (not sorted again); an app no
    /// longer in the list changes nothing.
    void reload(const App& app, Completion done = {});
    /// Runs started and not yet ended, queued ones included.
    std::size_t pendingRuns() const { return queue_.size() + (running_ ? 1 : 0); }

    /// A URL handed to the application: "tarvo:///post-archive?archivePath=<path>" imports that
    /// Xcode archive; a file URL imports the app, disk image or ZIP archive it names. Anything
    /// else from outside is ignored: a URL may open a window, never publish by itself.
    void handleURL(const std::string& url);
    /// Dropped items, in drop order: the first one that loads and imports is routed; the failures
    /// before it are reported.
    void importItems(const std::vector<std::shared_ptr<ItemProvider>>& providers);
    /// Opens the release window for a build of one of the user's apps (with the app's update key
    /// and, for a self-hosted app, its S3 credentials), or onboarding for any other build.
    void openRelease(const ImportedBundle& bundle);

    // What the main window asks for. Changes reach the service or the storage first and the
    // list only through the refresh or reload queued after them.
    /// Deletes the app, clears the selection, then refreshes.
    void deleteApp(const App& app, Done done) override;
    /// Deletes the release through the app's release repository, then reloads the app.
    void deleteRelease(const Release& release, const App& app, Done done, LockWait lockWait) override;
    /// Replaces the stored self-hosted app; the list is left to the caller's next refresh.
    void changeLocalApp(const Uuid& id, std::function<void(LocalApp&)> edit, Reply<LocalApp> reply) override;
    /// Updates the release, then reloads the app; replies with the release as the repository
    /// returned it.
    void updateRelease(const Release& read, const ReleaseEdit& edit, const App& app, Reply<Release> reply,
                       LockWait lockWait) override;
    /// Sends the app's settings (never its update key) and replies with the service's answer.
    void updateServerApp(const ServerApp& app, Reply<ServerApp> reply) override;

    /// The release repository of an app: the service's for a service-hosted app, the appcast in
    /// the app's bucket (with its stored S3 credentials) for a self-hosted one. Reads the
    /// keychain, so it is made away from the UI thread. `lockWaitNotice` is told, on the thread
    /// that changes the appcast, when a change waits for another writer's lock of it and when it
    /// goes on.
    static std::unique_ptr<ReleaseRepository>
    releaseRepository(const AppServices& services, const App& app,
                      std::function<void(bool waiting)> lockWaitNotice = {});

    /// The order of the app list: names compared as the user's file browser does (case ignored,
    /// numbers by value), stable, so a service-hosted app comes before a self-hosted one of the
    /// same name.
    static std::vector<App> sortedForDisplay(std::vector<App> apps);

private:
    struct Run {
        std::function<std::function<void()>()> work;
        Completion done;
    };
    class Observer;

    void importThenOpen(std::function<ImportedBundle()> import, bool logFailure);
    void enqueue(Run run);
    void startNext();
    void fail(std::exception_ptr error) { appState_.setError(std::move(error)); }
    /// Signs out after the service refused the sign-in of `sentToken` (null: whichever is current).
    void signOutRefused(std::shared_ptr<const std::optional<SecretText>> sentToken);
    void cacheApps();

    AppServices services_;
    Dispatcher& dispatcher_;
    AppState appState_;
    std::shared_ptr<Observer> observer_;
    std::deque<Run> queue_;
    bool running_ = false;
    /// What the user was last told of stored apps that could not be read.
    std::optional<std::string> unreadableNotice_;
    /// Whether the user was told that the API token could not be read, since the last refresh
    /// that succeeded.
    bool unreadableTokenTold_ = false;
    Log log_{"app"};
};

} // namespace tarvo
