/*
 * Exercises the app controller and two entry points that feed it, app activation and opened files,
 * from a request to the resulting app state. Work is queued on a ManualDispatcher, so a test
 * decides when it runs and must step or drain before it reads an outcome. Most tests use the
 * scripted repositories and in-memory stores of Fixture; others put real repositories over a local
 * fake service or over stored settings. Results are read from appState(), from the cached app list
 * and from the callbacks given to refresh and reload.
 */
#include "ControllerFakes.hpp"
#include "Platform/PreferencesSuite.hpp"

#include "../TarvoCore/AppFixtures.hpp"
#include "Platform/Url.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoApp/Controller/AppDelegate.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "support/FakeService.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/SettingsFixture.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;

namespace {

// A new id each time, because copies of the same mock would otherwise be one app to code that
// compares ids.
ServerApp serverApp(const std::string& name, const std::string& bundleIdentifier) {
    ServerApp app = ServerApp::mock();
    app.id = Uuid::random();
    app.name = name;
    app.bundleIdentifier = bundleIdentifier;
    return app;
}

LocalApp localApp(const std::string& name, const std::string& bundleIdentifier) {
    LocalApp app = LocalApp::mock();
    app.id = Uuid::random();
    app.name = name;
    app.bundleIdentifier = bundleIdentifier;
    return app;
}

// The suffix makes the source of an app visible, so that two apps both named "Same" can be told
// apart in an expected order.
std::vector<std::string> names(const std::vector<App>& apps) {
    std::vector<std::string> out;
    for (const App& app : apps)
        out.push_back(app.name() + (app.local() ? " (local)" : ""));
    return out;
}

// Only counts: logout() does not call the base class, so the state is unaffected and a second
// sign-out would be counted too.
class CountingAuth final : public MockAuthController {
public:
    CountingAuth() : MockAuthController(AuthState::unauthenticated(), nullptr) {}
    void logout() override { ++logouts; }
    int logouts = 0;
};

// Holds the fakes behind one controller. They are shared pointers, so a test can go on changing
// the same objects after services() has handed them out. To swap in a different fake, replace the
// member before calling services(), as a controller built earlier keeps the old one. The
// dispatcher is passed by itself and has to outlive the controller, which declaring the fixture
// first ensures.
struct Fixture {
    ManualDispatcher dispatcher;
    std::shared_ptr<MockStorageController> settings = std::make_shared<MockStorageController>();
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    std::shared_ptr<ScriptedRepository<ServerApp>> server = std::make_shared<ScriptedRepository<ServerApp>>();
    std::shared_ptr<ScriptedRepository<LocalApp>> local = std::make_shared<ScriptedRepository<LocalApp>>();
    std::shared_ptr<CountingAuth> auth = std::make_shared<CountingAuth>();

    // The API client is new on each call, while everything else is shared with the fixture. No
    // token controller is set; tests that need one build their own AppServices.
    AppServices services() {
        AppServices services;
        services.keyChain = keyChain;
        services.storageController = settings;
        services.apiClient = std::make_shared<APIClient>(*Url::parse("http://127.0.0.1:9"), nullptr);
        services.authController = auth;
        services.localAppRepository = local;
        services.serverAppRepository = server;
        return services;
    }
};

} // namespace

TEST(AppController, RestoresTheSelectionAndTheCachedListWithoutAskingAnyone) {
    Fixture f;
    const ServerApp cached = serverApp("Cached", "com.example.cached");
    // Settings are filled before the controller is constructed, since it is the constructor that
    // reads them.
    f.settings->setCachedApps({App(cached)});
    const Uuid selected = Uuid::random();
    f.settings->setSelectedAppId(selected);
    AppController controller(f.services(), f.dispatcher);
    EXPECT_EQ(controller.appState().selectedAppID(), selected);
    EXPECT_THAT(names(controller.appState().apps()), ElementsAre("Cached"));
    // Nothing was drained, so both values came from the constructor itself, and it left no work
    // behind.
    EXPECT_EQ(f.dispatcher.pending(), 0u);
    EXPECT_EQ(f.server->lists + f.local->lists, 0);

    // With empty settings there is neither a selection nor a list, and that is no error.
    Fixture empty;
    AppController fresh(empty.services(), empty.dispatcher);
    EXPECT_FALSE(fresh.appState().selectedAppID());
    EXPECT_TRUE(fresh.appState().apps().empty());
}

TEST(AppController, ASettingsFileThatCannotBeReadIsToldAtOnce) {
    // Without a word the windows would show a signed-out user with no apps, as for empty settings.
    struct DamagedFile final : MockStorageController {
        void checkReadable() const override {
            throw PreferencesError(
                "The Tarvo settings file /home/x/.config/com.ferrowind.Tarvo.plist cannot be read");
        }
    };
    Fixture f;
    // Has to happen before services(), which copies the pointer.
    f.settings = std::make_shared<DamagedFile>();
    AppController controller(f.services(), f.dispatcher);
    // There is no drain here: the constructor must catch what checkReadable() throws and put it
    // into the state right away. ASSERT guards the rethrow below, since rethrowing a null
    // exception pointer is undefined.
    ASSERT_TRUE(controller.appState().error());
    try {
        std::rethrow_exception(controller.appState().error());
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), testing::StartsWith("The Tarvo settings file "));
    }
    Fixture readable;
    AppController fine(readable.services(), readable.dispatcher);
    EXPECT_FALSE(fine.appState().error());
}

TEST(AppController, SortsByNameAsTheFileBrowserDoesWithServiceAppsFirstOnTies) {
    Fixture f;
    // The names separate this order from a plain comparison of characters, which would put "App
    // 10" before "App 9" and "alpha" after "Same". Here case is ignored and digits count as a
    // number. The two apps named "Same" show the tie rule.
    f.server->apps = {serverApp("Beta", "b"), serverApp("Same", "s1"), serverApp("App 10", "a10")};
    f.local->apps = {localApp("alpha", "a"), localApp("Same", "s2"), localApp("App 9", "a9")};
    AppController controller(f.services(), f.dispatcher);
    // Starts out as an error, so that the null expected below proves the callback was called and
    // not merely that nothing happened.
    std::exception_ptr outcome = std::make_exception_ptr(1);
    controller.refresh([&](std::exception_ptr error) { outcome = error; });
    f.dispatcher.drain();
    EXPECT_FALSE(outcome);
    EXPECT_THAT(names(controller.appState().apps()),
                ElementsAre("alpha (local)", "App 9 (local)", "App 10", "Beta", "Same", "Same (local)"));
    // The cache holds what is shown.
    EXPECT_EQ(names(*f.settings->getCachedApps()), names(controller.appState().apps()));
}

TEST(AppController, RefreshesRunOneAfterAnotherAndAFailureHoldsUpNothing) {
    Fixture f;
    f.server->apps = {serverApp("First", "com.example.first")};
    AppController controller(f.services(), f.dispatcher);
    std::vector<std::string> order;
    controller.refresh([&](std::exception_ptr error) { order.push_back(error ? "1 failed" : "1 ok"); });
    controller.refresh([&](std::exception_ptr error) { order.push_back(error ? "2 failed" : "2 ok"); });
    // Two refreshes were asked for, yet only one piece of work is with the dispatcher. The second
    // is counted by the controller's pendingRuns() and is handed over once the first has ended.
    EXPECT_EQ(f.dispatcher.pending(), 1u); // the second waits for the first
    EXPECT_EQ(controller.pendingRuns(), 2u);

    // Set after both requests were made: the repository is asked when a run executes, not when it
    // is queued.
    f.server->listFailure = std::runtime_error("The server did not respond.");
    f.dispatcher.step(); // the first run fails on its worker
    f.dispatcher.step(); // and its outcome reaches the UI thread
    EXPECT_THAT(order, ElementsAre("1 failed"));
    EXPECT_TRUE(controller.appState().apps().empty()); // nothing written
    // No value at all, as opposed to an empty list: the failed run did not write the cache.
    EXPECT_FALSE(f.settings->getCachedApps());

    // Lifted before the second run executes, so that run succeeds and shows that the earlier
    // failure did not end the queue.
    f.server->listFailure.reset();
    f.dispatcher.drain();
    EXPECT_THAT(order, ElementsAre("1 failed", "2 ok"));
    EXPECT_THAT(names(controller.appState().apps()), ElementsAre("First"));
    EXPECT_EQ(controller.pendingRuns(), 0u);
}

TEST(AppController, AReloadBehindARefreshReplacesItsAppInPlace) {
    Fixture f;
    ServerApp beta = serverApp("Beta", "com.example.beta");
    ServerApp alpha = serverApp("Alpha", "com.example.alpha");
    f.server->apps = {beta, alpha};
    AppController controller(f.services(), f.dispatcher);
    // Not drained yet. The reload below queues behind this refresh, and by the time it runs the
    // list holds the app it has to replace.
    controller.refresh();
    ServerApp renamed = beta;
    renamed.name = "Zulu"; // stays where it is until the next full refresh
    // The listing still says "Beta", so the new name can only come from the separate fetch that
    // the reload makes.
    f.server->fetched.insert_or_assign(beta.bundleIdentifier, renamed);
    bool reloaded = false;
    controller.reload(App(beta), [&](std::exception_ptr error) { reloaded = !error; });
    f.dispatcher.drain();
    EXPECT_TRUE(reloaded);
    EXPECT_THAT(names(controller.appState().apps()), ElementsAre("Alpha", "Zulu"));
    EXPECT_THAT(names(*f.settings->getCachedApps()), ElementsAre("Alpha", "Zulu"));

    // An app no longer listed changes nothing, and still succeeds.
    ServerApp gone = serverApp("Gone", "com.example.gone");
    f.server->fetched.insert_or_assign(gone.bundleIdentifier, gone);
    // Emptied so that a write would show: had the reload stored the list again, the cache would
    // hold Alpha and Zulu instead of nothing.
    f.settings->setCachedApps({});
    bool ok = false;
    controller.reload(App(gone), [&](std::exception_ptr error) { ok = !error; });
    f.dispatcher.drain();
    EXPECT_TRUE(ok);
    EXPECT_THAT(names(controller.appState().apps()), ElementsAre("Alpha", "Zulu"));
    EXPECT_TRUE(f.settings->getCachedApps()->empty());
}

TEST(AppController, OnlyAnUnauthorizedAnswerSignsOutAndOnlyOnce) {
    FakeService service;
    auto account = service.addUser("dev@example.com", "pw", "Dev");
    ManualDispatcher dispatcher;
    auto settings = std::make_shared<MockStorageController>();
    // A stored user makes the AuthController start out signed in, which the ASSERT before the
    // controller confirms. Without it there would be no sign-out to observe.
    settings->set(User{Uuid::random(), account.name, account.email}, "user");
    auto keyChain = std::make_shared<MemoryKeyChain>();
    // Keeps the token in memory and notes where it was deleted. deletedInWork is empty until
    // deleteToken() runs, so a comparison with true fails both when no deletion took place and
    // when it took place outside the dispatcher's work. The dispatcher is held by reference and
    // must outlive this object.
    struct Token final : TokenControllerProtocol {
        explicit Token(const ManualDispatcher& dispatcher) : dispatcher(dispatcher) {}
        const ManualDispatcher& dispatcher;
        std::optional<SecretText> token{SecretText("expired")};
        /// Whether the sign-out cleared the token away from the UI thread.
        std::optional<bool> deletedInWork;
        std::optional<SecretText> getToken() const override { return token; }
        void saveToken(const SecretText& value) override { token = value; }
        void deleteToken() override {
            deletedInWork = dispatcher.inWork();
            token.reset();
        }
        std::vector<SecretText> pendingRevocations() const override { return pending.tokens; }
        bool keepForRevocation(const SecretText& value) override {
            pending.add(value);
            return true;
        }
        void revocationEnded(const SecretText& value) override { pending.remove(value); }
        PendingRevocationList pending;
    };
    auto token = std::make_shared<Token>(dispatcher);
    AppServices services;
    services.keyChain = keyChain;
    services.tokenController = token;
    services.storageController = settings;
    services.apiClient = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
    services.authController = std::make_shared<AuthController>(token, services.apiClient, settings);
    services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
    services.serverAppRepository = std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
    ASSERT_TRUE(services.authController->state().user());
    AppController controller(services, dispatcher);

    // Two runs are queued and neither has a valid token, but the service may see only one logout
    // request in the end.
    controller.refresh();
    controller.refresh();
    dispatcher.drain();
    EXPECT_FALSE(services.authController->state().user()); // signed out
    // The sign-out tells the service and clears the keychain on a worker, never on the UI thread.
    EXPECT_EQ(token->deletedInWork, true);
    const auto requests = service.requests();
    const auto logouts = std::count_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path == "/v1/users/logout";
    });
    EXPECT_EQ(logouts, 1);

    // A refusal of another kind leaves the sign-in alone.
    Fixture f;
    AppController other(f.services(), f.dispatcher);
    APIError forbidden = APIError::forbidden("No.");
    // Calls the delegate directly, as the client would after a refused request, so that the kind
    // of error is the only thing that differs between the two calls.
    other.services().apiClient->delegate()->apiClient(*other.services().apiClient, forbidden);
    f.dispatcher.drain();
    EXPECT_EQ(f.auth->logouts, 0);
    other.services().apiClient->delegate()->apiClient(*other.services().apiClient,
                                                      APIError::unauthorized("No."));
    // The sign-out is queued work as well, so the count is only meaningful after draining. The
    // same goes for the zero above, which would otherwise hold simply because nothing had run.
    f.dispatcher.drain();
    EXPECT_EQ(f.auth->logouts, 1);
}

TEST(AppController, ListsTheStoredAppsItCanReadAndSaysOnceThatOneCouldNotBe) {
    installSettingsWithANewerApp();
    // The raw stored text, taken before anything reads it, to show later that listing the apps
    // does not rewrite it.
    const std::string before = storedLocalApps();
    Fixture f;
    // Real storage on the shared suite. The repository and the controller get the same object, so
    // both see the settings installed above.
    auto settings =
        std::make_shared<UserDefaultsStorageController>(std::string(PreferencesSuite::sharedSuiteName));
    AppServices services = f.services();
    services.storageController = settings;
    services.localAppRepository = std::make_shared<LocalAppRepository>(settings, f.keyChain);
    AppController controller(services, f.dispatcher);

    controller.refresh();
    f.dispatcher.drain();
    EXPECT_THAT(names(controller.appState().apps()), ElementsAre("First (local)", "Second (local)"));
    // The readable apps are listed and the error is set too: one bad entry must neither empty the
    // list nor pass in silence.
    ASSERT_TRUE(controller.appState().error());
    try {
        std::rethrow_exception(controller.appState().error());
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), testing::StartsWith("One stored self-hosted app could not be read"));
    }
    // Told once: the next refresh finds the same and says nothing more.
    controller.appState().setError(nullptr);
    controller.refresh();
    f.dispatcher.drain();
    EXPECT_FALSE(controller.appState().error());
    EXPECT_EQ(storedLocalApps(), before);

    // Saving an edited app keeps the one it cannot read.
    App first = controller.appState().apps().front();
    LocalApp edited = *first.local();
    edited.name = "First, renamed";
    // Goes straight to the repository, which has to write the whole list back although it could
    // read only part of it.
    services.localAppRepository->update(edited);
    // The commas on both sides show that the unreadable entry still stands between two others,
    // with its text unchanged.
    EXPECT_THAT(storedLocalApps(), testing::HasSubstr("," + newerAppEntry() + ","));
}

TEST(AppController, AnAppWhoseAccessKeyCannotBeReadIsListedAndTheScreenSaysWhy) {
    // Shown without releases and without a word, the app would look like one never released.
    Fixture f;
    auto settings = std::make_shared<MockStorageController>();
    LocalApp damaged = localApp("Damaged", "com.example.damaged");
    LocalApp keyless = localApp("Keyless", "com.example.keyless");
    // Stored under the repository's own key, because the real LocalAppRepository is used here and
    // looks there.
    settings->set(std::vector<LocalApp>{damaged, keyless}, LocalAppRepository::storageKey);
    // Only "Damaged" gets a key that fails to read. "Keyless" has nothing stored, which is a
    // different case and must not be reported.
    f.keyChain->unreadableCredentials["com.example.damaged"] = "syntax error at byte 1";
    AppServices services = f.services();
    services.storageController = settings;
    services.localAppRepository = std::make_shared<LocalAppRepository>(settings, f.keyChain);
    AppController controller(services, f.dispatcher);

    controller.refresh();
    f.dispatcher.drain();
    EXPECT_THAT(names(controller.appState().apps()), ElementsAre("Damaged (local)", "Keyless (local)"));
    ASSERT_TRUE(controller.appState().error());
    // Returns the message inside an exception. The pointer must not be null, hence the ASSERT
    // before each use.
    const auto told = [](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
    };
    const std::string text = told(controller.appState().error());
    EXPECT_THAT(text, testing::StartsWith("The releases of \"Damaged\" (com.example.damaged) are not shown: "
                                          "The S3 access key of com.example.damaged in the keychain (the "
                                          "item \"tarvo.s3.com.example.damaged\") cannot be read"));
    // An app with no key stored is no fault to tell.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Keyless")));
    // Told once, as long as it stays so.
    controller.appState().setError(nullptr);
    controller.refresh();
    f.dispatcher.drain();
    EXPECT_FALSE(controller.appState().error());

    // Reloading that one app says the same instead of showing it without releases.
    std::exception_ptr reloaded;
    // The list is sorted by name, so the front is "Damaged". This time the failure goes to the
    // callback, whereas the refresh put it into the app state.
    controller.reload(controller.appState().apps().front(),
                      [&](std::exception_ptr error) { reloaded = error; });
    f.dispatcher.drain();
    ASSERT_TRUE(reloaded);
    EXPECT_THAT(told(reloaded),
                testing::HasSubstr("(the item \"tarvo.s3.com.example.damaged\") cannot be read"));
    // The failed reads must not have led to credentials being written.
    EXPECT_TRUE(f.keyChain->credentials.empty());
}

TEST(AppController, ALateRefusalOfAnOldTokenLeavesANewSignInAlone) {
    FakeService service;
    service.addUser("dev@example.com", "pw", "Dev");
    // The app list goes through a proxy that holds it until the test lets it go.
    ForwardingProxy proxy(service.baseUrl());
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    // Runs while the proxy handles a request. Only the app list is held; other paths pass at once.
    // One condition variable serves both directions: held tells the test that the request has
    // arrived, released lets it continue. Waiting on the flag, not just on the notification,
    // covers spurious wakeups and a release that comes early.
    proxy.setDelay([&](const RecordedRequest& request) {
        if (request.path != "/v1/users/apps")
            return std::chrono::milliseconds(0);
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return std::chrono::milliseconds(0);
    });
    ManualDispatcher dispatcher;
    auto settings = std::make_shared<MockStorageController>();
    auto token = std::make_shared<MockTokenController>();
    AppServices services;
    services.keyChain = std::make_shared<MemoryKeyChain>();
    services.tokenController = token;
    services.storageController = settings;
    services.apiClient = std::make_shared<APIClient>(*Url::parse(proxy.baseUrl()), token);
    // Signing in and out uses a second client that goes directly to the service, while the app
    // list goes through the proxy. Both share one token controller, so a new sign-in replaces the
    // token for both.
    auto auth = std::make_shared<AuthController>(
        token, std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token), settings);
    services.authController = auth;
    services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
    services.serverAppRepository = std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
    AppController controller(services, dispatcher);

    auth->login("dev@example.com", SecretText("pw"));
    // Needs its own thread because list() blocks until the proxy lets go. The expected refusal is
    // caught here, as an exception leaving a thread function would end the process.
    std::thread request([&] {
        try {
            services.serverAppRepository->list(); // sent with the first sign-in's token
        } catch (const std::exception&) {
        }
    });
    {
        // By the time held is set, the request has reached the proxy and already carries the first
        // token. Signing out any sooner could let it go out with no token or the new one.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    // Meanwhile the user signs out and in again: the held request's token is no longer valid.
    auth->logout();
    const User again = auth->login("dev@example.com", SecretText("pw"));
    // Copied now, to compare with what is stored after the late refusal was handled.
    const SecretText newToken = *token->savedToken;
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    // Joined before draining, so that the refusal has been reported and whatever it queued is
    // there to run.
    request.join();
    dispatcher.drain(); // the refusal reaches the controller

    // State, token and stored user are checked separately, since a sign-out that only half
    // happened could leave some of them in place.
    EXPECT_EQ(auth->state(), AuthState::authenticated(again));
    EXPECT_EQ(token->savedToken, newToken);
    EXPECT_EQ(settings->get<User>("user"), again);
    const auto requests = service.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const RecordedRequest& r) { return r.path == "/v1/users/logout"; }),
              1); // the sign-out of the first token only
    // The new token still works.
    EXPECT_NO_THROW(APIClient(*Url::parse(service.baseUrl()), token).getUser());
}

TEST(AppController, HandlesOnlyThePostArchiveFormAndFileAddresses) {
    TempDir dir;
    makeArchive(dir, "A B.xcarchive");
    makeApp(dir, "Other.app");
    const std::string archive = (dir / "A B.xcarchive").string();
    std::string encoded = archive;
    // Searching from the start again is fine, because the replacement contains no space and each
    // pass removes one.
    for (std::size_t at; (at = encoded.find(' ')) != std::string::npos;)
        encoded.replace(at, 1, "%20");
    // Goes on three characters later, just past the inserted "%2F": "/tmp/A" becomes "%2Ftmp%2FA".
    for (std::size_t at = 0; (at = encoded.find('/', at)) != std::string::npos; at += 3)
        encoded.replace(at, 1, "%2F");
    struct Case {
        std::string url;
        bool imports;
    };
    const std::vector<Case> cases{
        {"tarvo:///post-archive?archivePath=" + encoded, true},
        {"tarvo://post-archive?archivePath=" + encoded, false}, // "post-archive" is the host there
        {"tarvo:///post-archive?archivePath=", false},
        {"tarvo:///post-archive?other=1", false},
        {"tarvo:///post-archive", false},
        {"tarvo:///release?archivePath=" + encoded, false},
        {"https://example.com/Example.app", false},
        {"tarvo:///post-archive?archivePath=%2Fnowhere&archivePath=" + encoded,
         true}, // only the first counts
        {Url::fromFilePath((dir / "Other.app").string(), true).text(), true},
    };
    // Each row gets a new fixture and controller, so that a result left over from one address
    // cannot count for the next.
    for (const Case& c : cases) {
        Fixture f;
        AppController controller(f.services(), f.dispatcher);
        controller.handleURL(c.url);
        f.dispatcher.drain();
        // An accepted address leaves a trace either way: onboarding details when the build was
        // read, an error when it was not. An ignored one leaves neither, so a failed import still
        // counts as routed.
        const bool routed = controller.appState().onboardingBundleInfo() || controller.appState().error();
        EXPECT_EQ(routed, c.imports) << c.url;
    }

    // The post-archive form imports the archive named in it (no app matches: onboarding).
    Fixture f;
    AppController controller(f.services(), f.dispatcher);
    controller.handleURL(cases[0].url);
    f.dispatcher.drain();
    ASSERT_TRUE(controller.appState().onboardingBundleInfo());
    EXPECT_EQ(controller.appState().onboardingBundleInfo()->identifier, "com.example.Example");
    // The form is right but the path does not exist. That has to be reported, unlike an address of
    // the wrong form, which is dropped silently.
    controller.handleURL("tarvo:///post-archive?archivePath=%2Fnowhere.xcarchive");
    f.dispatcher.drain();
    EXPECT_TRUE(controller.appState().error());
}

TEST(AppController, OpensTheReleaseWindowWithTheKeyAndForSelfHostedAppsTheCredentials) {
    Fixture f;
    ServerApp hosted = serverApp("Example", "com.example.Example");
    // The cached list is how the controller knows the app here, as no refresh is made. Its bundle
    // identifier equals that of the build below, and it must be stored before the controller is
    // constructed.
    f.settings->setCachedApps({App(hosted)});
    AppController controller(f.services(), f.dispatcher);
    BundleInfo info{.url = Url::fromFilePath("/tmp/Example.app", true),
                    .name = "Example",
                    .identifier = "com.example.Example",
                    .minimumSystemVersion = "13.0",
                    .version = 42,
                    .versionString = "1.2"};
    ImportedBundle bundle{ImportedBundle::App{info}};

    controller.openRelease(bundle);
    f.dispatcher.drain(); // the keys are read away from the UI thread
    ASSERT_TRUE(controller.appState().error());
    try {
        std::rethrow_exception(controller.appState().error());
    } catch (const std::exception& error) {
        EXPECT_STREQ(
            error.what(),
            "No EdDSA signing key found for com.example.Example. Configure one in `Sparkle` settings.");
    }
    EXPECT_FALSE(controller.appState().releaseContext());

    // The keychain is shared with the controller, so the next attempt finds the key without a new
    // controller.
    f.keyChain->keys["com.example.Example"] = SecretBytes(std::vector<std::uint8_t>(32, 7));
    controller.openRelease(bundle);
    f.dispatcher.drain();
    ASSERT_TRUE(controller.appState().releaseContext());
    // The id is copied first, because the context it belongs to is cleared before the next import.
    const Uuid first = controller.appState().releaseContext()->id();
    // An app hosted by the service needs no storage credentials, so their absence is no error
    // here.
    EXPECT_FALSE(controller.appState().releaseContext()->s3Credentials());
    controller.appState().setReleaseContext(std::nullopt);
    controller.openRelease(bundle);
    f.dispatcher.drain();
    EXPECT_NE(controller.appState().releaseContext()->id(), first); // every import its own window

    // A self-hosted app without stored credentials opens nothing.
    Fixture s;
    LocalApp selfHosted = localApp("Example", "com.example.Example");
    s.settings->setCachedApps({App(selfHosted)});
    // The signing key is present this time, so the missing credentials are the only reason left
    // for the failure.
    s.keyChain->keys["com.example.Example"] = SecretBytes(std::vector<std::uint8_t>(32, 7));
    AppController local(s.services(), s.dispatcher);
    local.openRelease(bundle);
    s.dispatcher.drain();
    EXPECT_TRUE(local.appState().error());
    EXPECT_FALSE(local.appState().releaseContext());
    s.keyChain->credentials["com.example.Example"] = S3Credentials{"AKIA", SecretText("secret")};
    local.appState().setError(nullptr);
    local.openRelease(bundle);
    s.dispatcher.drain();
    ASSERT_TRUE(local.appState().releaseContext());
    EXPECT_EQ(local.appState().releaseContext()->s3Credentials()->accessKeyID, "AKIA");

    // Any other keychain failure is reported as it is.
    s.keyChain->failure = KeychainError::authenticationFailed();
    // Cleared so that the check below shows that no new window was opened, not that an earlier one
    // had gone.
    local.appState().setReleaseContext(std::nullopt);
    local.openRelease(bundle);
    s.dispatcher.drain();
    EXPECT_FALSE(local.appState().releaseContext());
}

TEST(AppDelegate, EachActivationQueuesOneRefreshAndShowsNoFailure) {
    Fixture f;
    // Both runs will fail. The requests still reach the repository twice, as the first failure
    // does not cancel the second run, and the app state must stay without an error.
    f.server->listFailure = std::runtime_error("offline");
    AppController controller(f.services(), f.dispatcher);
    AppDelegate delegate(controller);
    delegate.applicationDidBecomeActive();
    delegate.applicationDidBecomeActive();
    EXPECT_EQ(controller.pendingRuns(), 2u); // one after the other, never at once
    f.dispatcher.drain();
    EXPECT_EQ(f.server->lists, 2);
    EXPECT_FALSE(controller.appState().error());
}

TEST(ServicesProvider, ImportsOnlyTheFirstFileAndReportsOneThatIsNoBuild) {
    TempDir dir;
    makeApp(dir, "Example.app");
    Fixture f;
    AppController controller(f.services(), f.dispatcher);
    ServicesProvider services(controller);
    // The second file does not exist. If it were imported as well, its failure would show up in
    // error().
    services.openFiles({dir / "Example.app", dir / "missing.app"});
    f.dispatcher.drain();
    EXPECT_TRUE(controller.appState().onboardingBundleInfo());
    EXPECT_FALSE(controller.appState().error());

    // Reset so that the last check speaks about the second call alone.
    controller.appState().setOnboardingBundleInfo(std::nullopt);
    services.openFiles({dir / "notes.txt"});
    f.dispatcher.drain();
    EXPECT_TRUE(controller.appState().error());
    EXPECT_FALSE(controller.appState().onboardingBundleInfo());
}

TEST(AppController, ListsTheServiceAppsAndReleasesItCanReadAndTellsOfTheOthers) {
    FakeService service;
    const FakeService::Account user = service.addUser("dev@example.com", "pw", "Dev");
    // Builds one app entry as the service would send it. Tests can then spoil a single field of an
    // otherwise complete entry.
    const auto app = [](const std::string& name, FakeService::Json releases) {
        return FakeService::Json{{"id", Uuid::random().toString()},
                                 {"name", name},
                                 {"bundleIdentifier", "com.example." + name},
                                 {"appcastURL", "https://appcast.tarvo.example/" + name + ".xml"},
                                 {"stripeManagedPayments", false},
                                 {"releases", std::move(releases)}};
    };
    // Leaves out createdAt, and such a release must still be read. The number also goes into the
    // title, so "Build 2" identifies the spoiled one in the message.
    const auto release = [](std::int64_t build) {
        return FakeService::Json{{"id", Uuid::random().toString()},
                                 {"title", "Build " + std::to_string(build)},
                                 {"bundleVersion", build},
                                 {"bundleVersionString", "1.0"},
                                 {"releaseNotes", ""},
                                 {"minimumSystemVersion", "13.0"},
                                 {"fileSize", 1},
                                 {"isPhasedRollout", false},
                                 {"isCritical", false},
                                 {"isPublished", true}};
    };
    FakeService::Json oddRelease = release(2);
    // Not a date, so this release cannot be read although the rest of it is complete. Its app must
    // stay listed with the other release.
    oddRelease["createdAt"] = "yesterday";
    // The name carries a terminal colour sequence, and names from the service end up in the
    // message. Erasing appcastURL then makes the whole entry unreadable, so the name has to appear
    // there, but without the sequence.
    FakeService::Json oddApp = app("Odd\x1b[31m", FakeService::Json::array());
    oddApp.erase("appcastURL");
    // Used with status 200, so the client gets an ordinary successful answer whose body is this
    // list. What goes wrong is confined to single entries.
    service.failWith("GET", "/v1/users/apps", 200,
                     FakeService::Json::array({app("Notes", {release(1), oddRelease}), oddApp}).dump());

    ManualDispatcher dispatcher;
    auto token = std::make_shared<MockTokenController>();
    token->savedToken = SecretText(user.token);
    AppServices services;
    services.keyChain = std::make_shared<MemoryKeyChain>();
    services.tokenController = token;
    services.storageController = std::make_shared<MockStorageController>();
    services.apiClient = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
    services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
    services.serverAppRepository = std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
    AppController controller(services, dispatcher);

    controller.refresh();
    dispatcher.drain();
    ASSERT_THAT(names(controller.appState().apps()), ElementsAre("Notes"));
    // Only build 1 is left: an unreadable release is dropped by itself and does not take its app
    // with it.
    EXPECT_EQ(controller.appState().apps()[0].releases().size(), 1u);
    ASSERT_TRUE(controller.appState().error());
    try {
        std::rethrow_exception(controller.appState().error());
    } catch (const std::exception& error) {
        // Apps that were left out come first, then a line for each app that lost releases. The
        // name is shown as "Odd", so the whole sequence went, not only its escape character.
        EXPECT_THAT(
            error.what(),
            testing::StartsWith("1 app that the service listed could not be read and is not shown: \"Odd\""));
        EXPECT_THAT(error.what(),
                    testing::HasSubstr("\nNotes: 1 release that the service listed could not be read "
                                       "and is not shown: \"Build 2\", ID "));
        EXPECT_THAT(error.what(), testing::Not(testing::HasSubstr("\x1b")));
    }
}
