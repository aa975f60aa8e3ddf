#include "TarvoApp/Controller/AppController.hpp"

#include "Platform/ControlCharacters.hpp"
#include "Platform/Unicode.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoCore/Services/Auth/RequestToken.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

#include <algorithm>
#include <future>

namespace tarvo {

/// The API client's observer: an unauthorized answer ends the sign-in whose token the refused
/// request carried. The client reports from a worker thread, so only the way to the UI thread is
/// used there; the controller is touched on the UI thread alone, where it is also detached before
/// it goes.
class AppController::Observer final : public APIClientDelegate,
                                      public std::enable_shared_from_this<Observer> {
public:
    explicit Observer(AppController& controller)
        : controller_(&controller), post_(controller.dispatcher_.mainThreadPost()) {}
    /// A refusal whose token is not known ends the current sign-in.
    void apiClient(APIClient&, const APIError& error) override { refused(error, nullptr); }
    void requestFailed(APIClient&, const APIError& error,
                       const std::optional<SecretText>& sentToken) override {
        refused(error, std::make_shared<const std::optional<SecretText>>(sentToken));
    }
    void detach() { controller_ = nullptr; }
    /// The controller still there behind an observer, on the UI thread.
    static AppController* from(const std::weak_ptr<Observer>& self) {
        auto observer = self.lock();
        return observer ? observer->controller_ : nullptr;
    }

private:
    void refused(const APIError& error, std::shared_ptr<const std::optional<SecretText>> sentToken) {
        if (error.kind() != APIError::Kind::unauthorized)
            return;
        post_([self = weak_from_this(), sentToken = std::move(sentToken)] {
            if (AppController* controller = from(self))
                controller->signOutRefused(sentToken);
        });
    }

    AppController* controller_;
    Dispatcher::MainThreadPost post_;
};

AppController::AppController(AppServices services, Dispatcher& dispatcher)
    : services_(std::move(services)), dispatcher_(dispatcher) {
    observer_ = std::make_shared<Observer>(*this);
    services_.apiClient->setDelegate(observer_);
    // A settings file that cannot be read is said at once: what the windows show without it (no
    // signed-in user, no apps) would read as settings that hold nothing.
    try {
        services_.storageController->checkReadable();
    } catch (...) {
        appState_.setError(std::current_exception());
    }
    appState_.setSelectedAppID(services_.storageController->getSelectedAppId());
    if (auto cached = services_.storageController->getCachedApps())
        appState_.setApps(std::move(*cached));
}

AppController::~AppController() { observer_->detach(); }

void AppController::signOutRefused(std::shared_ptr<const std::optional<SecretText>> sentToken) {
    // Signing out reads and clears the keychain and tells the service, so it runs away from the
    // UI thread. Many refusals of one token come in at once: the first ends its sign-in, the
    // others find another token stored, or none, and leave that alone. A refusal that arrives
    // after a new sign-in carries the old token and ends nothing.
    auto auth = services_.authController;
    dispatcher_.background(
        [auth, sentToken] {
            try {
                if (!sentToken) {
                    auth->logout();
                    return;
                }
                // Only tokens earlier sign-outs kept are left to end: whatever still works stays
                // kept for the next sign-in or sign-out, which the user asked for.
                if (AuthControllerProtocol::Revocation revoke = auth->endRefusedSession(*sentToken))
                    revoke();
            } catch (...) {
            }
        },
        [](std::exception_ptr) {});
}

std::vector<App> AppController::sortedForDisplay(std::vector<App> apps) {
    std::stable_sort(apps.begin(), apps.end(), [](const App& a, const App& b) {
        return localizedNumericCompare(a.name(), b.name()) < 0;
    });
    return apps;
}

void AppController::enqueue(Run run) {
    queue_.push_back(std::move(run));
    if (!running_)
        startNext();
}

void AppController::startNext() {
    if (queue_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    auto run = std::make_shared<Run>(std::move(queue_.front()));
    queue_.pop_front();
    auto apply = std::make_shared<std::function<void()>>();
    dispatcher_.background([run, apply] { *apply = run->work(); },
                           [this, run, apply](std::exception_ptr error) {
                               if (!error && *apply)
                                   (*apply)();
                               // The next run starts whatever this one's outcome.
                               startNext();
                               if (run->done)
                                   run->done(error);
                           });
}

void AppController::cacheApps() {
    SettingsWrites::submit(
        [storage = services_.storageController, apps = appState_.apps()] { storage->setCachedApps(apps); },
        [](std::exception_ptr error) {
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                Log("app").info("Caching the app list failed: {}", failure.what());
            } catch (...) {
            }
        });
}

void AppController::refresh(Completion done) {
    auto server = services_.serverAppRepository;
    auto local = services_.localAppRepository;
    enqueue({[this, server, local]() -> std::function<void()> {
                 // The two lists load side by side; the service's answer decides first.
                 // Each app listed without its releases is told why, with what the stored list
                 // itself could not hold.
                 auto notices = std::make_shared<std::vector<std::string>>();
                 auto localList = std::async(std::launch::async,
                                             [local, notices] { return local->listWithNotices(*notices); });
                 json::PartialList<ServerApp> serverApps;
                 try {
                     serverApps = server->listEntries();
                 } catch (...) {
                     try {
                         localList.get();
                     } catch (...) {
                     }
                     throw;
                 }
                 std::vector<LocalApp> localApps = localList.get();
                 std::optional<std::string> notice = local->unreadableNotice();
                 for (const std::string& told : *notices)
                     notice = notice ? *notice + "\n\n" + told : told;
                 // The apps and releases that could be read are shown; the notice tells of the rest.
                 const auto tell = [&notice](const std::string& text) {
                     if (!text.empty())
                         notice = notice ? *notice + "\n" + text : text;
                 };
                 tell(unreadableEntriesNote(serverApps.unreadable, entryNoun::app));
                 std::vector<App> joined;
                 for (ServerApp& app : serverApps.readable) {
                     if (!app.unreadableReleases.empty())
                         tell(sanitizeForTerminal(app.name) + ": " +
                              unreadableEntriesNote(app.unreadableReleases, entryNoun::release));
                     joined.emplace_back(std::move(app));
                 }
                 for (LocalApp& app : localApps)
                     joined.emplace_back(std::move(app));
                 return [this, apps = sortedForDisplay(std::move(joined)),
                         notice = std::move(notice)]() mutable {
                     appState_.setApps(std::move(apps));
                     cacheApps();
                     // Told once, not at every refresh, unless what could not be read changes.
                     if (notice && notice != unreadableNotice_)
                         appState_.setError(std::make_exception_ptr(Error(*notice)));
                     unreadableNotice_ = std::move(notice);
                 };
             },
             [this, done = std::move(done)](std::exception_ptr error) {
                 // Activations refresh quietly, offline too; a token that cannot be read is no
                 // passing fault, and the list would only stay empty without a word.
                 try {
                     if (error)
                         std::rethrow_exception(error);
                     unreadableTokenTold_ = false;
                 } catch (const UnreadableTokenError&) {
                     if (!unreadableTokenTold_)
                         appState_.setError(error);
                     unreadableTokenTold_ = true;
                 } catch (...) {
                 }
                 if (done)
                     done(error);
             }});
}

void AppController::reload(const App& app, Completion done) {
    auto server = services_.serverAppRepository;
    auto local = services_.localAppRepository;
    const bool isLocal = app.local() != nullptr;
    const std::string bundleIdentifier = app.bundleIdentifier();
    enqueue({[this, server, local, isLocal, bundleIdentifier]() -> std::function<void()> {
                 App fetched =
                     isLocal ? App(local->fetch(bundleIdentifier)) : App(server->fetch(bundleIdentifier));
                 return [this, fetched = std::move(fetched)] {
                     const auto& apps = appState_.apps();
                     auto found = std::find_if(apps.begin(), apps.end(), [&](const App& candidate) {
                         return candidate.id() == fetched.id();
                     });
                     if (found == apps.end())
                         return;
                     const auto position = found - apps.begin();
                     appState_.updateApps([&](std::vector<App>& list) { list[position] = fetched; });
                     cacheApps();
                 };
             },
             std::move(done)});
}

} // namespace tarvo
