/*
 * Walks the onboarding wizard's window through clicks and typed keys, and checks both what it
 * shows and what it leaves behind in the controller, the storage and the keychain. Each test calls
 * application() first, then builds a Program, which wires an AppController to a fake HTTP service
 * and test stores, and opens a window on that controller. The helpers find widgets by object name
 * among the visible ones, so a test reads as the series of pages a user meets. Work that runs in
 * the background is awaited by pumping the event loop until the title or state changes.
 */
#include "ControllerFakes.hpp"
#include "Onboarding/OnboardingFakes.hpp"

#include "TarvoApp/Controller/Dispatcher.hpp"
#include "TarvoApp/OnboardingWindow/AppOnboardingWindow.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/FakeService.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The application controller over the fake service, with the wizard's keychain.
struct Program {
    // Declared first because the account's initializer calls it; members are destroyed in reverse,
    // so it also outlives the controller built on it.
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    QtDispatcher dispatcher;
    std::shared_ptr<WizardKeyChain> keyChain = std::make_shared<WizardKeyChain>();
    std::shared_ptr<SuiteStorage> storage = std::make_shared<SuiteStorage>();
    std::shared_ptr<AppController> controller;

    Program() {
        auto token = std::make_shared<FixedToken>();
        token->token = account.token;
        AppServices services;
        services.keyChain = keyChain;
        services.storageController = storage;
        services.apiClient = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        // The state is unauthenticated, yet requests still carry the account's token: the API
        // client above takes it from FixedToken, not from this controller.
        services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
        // The local repository is scripted, so tests that check a self-hosted app read it back
        // through a LocalAppRepository of their own over `storage` and `keyChain`. The server
        // repository below is the real one and talks to the fake service.
        services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
        services.serverAppRepository =
            std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
        controller = std::make_shared<AppController>(services, dispatcher);
    }
};

/// The one shown control of that name: pages that were left go only once their events are done.
template <class Widget = QAbstractButton> Widget* shown(QWidget* window, const char* name) {
    // Stays null when no visible match turns up while events are processed, which is why click()
    // asserts on the result before using it.
    Widget* found = nullptr;
    processEventsUntil([&] {
        // A page that was left can still be a child of the window under the same widget names, so
        // findChildren may return several matches; visibility picks the current one.
        for (Widget* candidate : window->findChildren<Widget*>(name))
            if (candidate->isVisibleTo(window))
                found = candidate;
        return found != nullptr;
    });
    return found;
}

QString title(QWidget* window) { return shown<QLabel>(window, "onboardingTitle")->text(); }
QString counter(QWidget* window) { return shown<QLabel>(window, "onboardingCounter")->text(); }

// ASSERT_TRUE returns from this helper only, not from the test that called it, so the test goes on
// after a failed click. The enabled check matters because Qt ignores a mouse click on a disabled
// button, and the failure would otherwise surface only on a later page.
void click(QWidget* window, const char* name) {
    QAbstractButton* button = shown(window, name);
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(AppOnboardingWindow, TheQuickPathTakesAnImportedAppToItsGeneralSettings) {
    application();
    Program program;
    TempDir dir;
    const BundleInfo bundle = BundleInfo::read(Url::fromFilePath(writeBundle(dir, false).string(), true));
    // QPointer turns null once the window object is destroyed, which is how the end of the test
    // sees that the window has gone; the test never deletes it itself.
    QPointer<AppOnboardingWindow> window = new AppOnboardingWindow(
        program.controller, bundle, std::make_shared<QtDispatcher>(), AppOnboardingWindow::standardViews());
    window->show();

    EXPECT_EQ(title(window), "Choose Hosting");
    EXPECT_EQ(window->windowTitle(), "Choose Hosting"); // the title bar names the step, never "Tarvo"
    EXPECT_EQ(counter(window), "1/6");
    EXPECT_EQ(window->screen().size(), QSize(480, 480));
    click(window, "appType.tarvo");
    EXPECT_EQ(title(window), "Register App");
    EXPECT_EQ(window->windowTitle(), "Register App");
    EXPECT_EQ(shown<QLabel>(window, "bundleName")->text(), "Example"); // the wizard came with the bundle
    click(window, "registerAppButton");
    // Registering is a request to the service, so the key page comes only after events have run,
    // unlike the page changes checked right after their click.
    ASSERT_TRUE(processEventsUntil([&] { return title(window) == "Back Up Your Key"; }));
    EXPECT_EQ(counter(window), "3/6");
    ASSERT_TRUE(window->controller().registeredApp());
    // Copied out now because the window and its controller are gone by the time the id is compared
    // with the refreshed list.
    const Uuid registered = window->controller().registeredApp()->id;

    click(window, "continueButton");
    EXPECT_EQ(title(window), "Configure Sparkle");
    click(window, "continueButton");
    EXPECT_EQ(title(window), "Choose Setup");
    // The quick setup goes straight from here to Finish, page 6 of 6. The full setup puts Code
    // Signing and Notarization in between and so ends at 8/8.
    click(window, "quickSetupCard");
    click(window, "continueButton");
    EXPECT_EQ(title(window), "Finish");
    EXPECT_EQ(counter(window), "6/6");
    EXPECT_EQ(shown<QLabel>(window, "finishTitle")->text(), "Example setup complete!");

    click(window, "doneButton");
    // This state belongs to the application controller, not the window, so the reference stays
    // valid after the wizard closes.
    AppState& state = program.controller->appState();
    EXPECT_EQ(state.selectedAppID(), registered);
    EXPECT_EQ(state.navigationItem(), NavigationItem{NavigationItem::GeneralSettings{}});
    // The selection and page are set by the time the click returns, but the window's deletion and
    // the list refresh need the event loop, so both are awaited.
    ASSERT_TRUE(processEventsUntil([&] { return window.isNull(); })) << "the window closes";
    ASSERT_TRUE(processEventsUntil([&] { return state.apps().size() == 1; })) << "the list is refreshed";
    EXPECT_EQ(state.apps()[0].id(), registered);
}

TEST(AppOnboardingWindow, TheFullPathStoresTheIdentityAndTheNewNotarizationProfile) {
    application();
    Program program;
    StandIns tools;
    // Takes the place of the real xcrun and records its calls, so creating the profile touches
    // neither the machine's keychain nor the network.
    tools.install("xcrun", {{}});
    const CodesignIdentity identity{
        .hash = "3F2A", .name = "Developer ID Application: Dev (ABCDE12345)", .teamID = "ABCDE12345"};
    // The first function supplies the signing identities, here a single one. The second runs the
    // work and then its completion at once on the calling thread, so nothing it is handed is still
    // pending when it returns.
    OnboardingViews views =
        AppOnboardingWindow::standardViews([identity] { return std::vector{identity}; },
                                           [](std::function<void()> work, std::function<void()> done) {
                                               work();
                                               done();
                                           });
    QPointer<AppOnboardingWindow> window =
        new AppOnboardingWindow(program.controller, std::nullopt, std::make_shared<QtDispatcher>(), views);
    window->show();
    const App app = App::mock();
    // Enters the wizard past hosting, registration and the key page, with a mock app in place of a
    // registered one; the next Continue is the one on the setup choice.
    window->controller().continueFromInfoPlist(app);
    click(window, "continueButton"); // the full setup is chosen from the start
    EXPECT_EQ(title(window), "Code Signing");
    EXPECT_FALSE(shown(window, "continueButton")->isEnabled());
    auto* menu = shown<QComboBox>(window, "identityMenu");
    ASSERT_TRUE(menu);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand. Index 0 is the one identity supplied above, and choosing it is what enables
    // Continue: click() would fail on a disabled button.
    Q_EMIT menu->activated(0);
    click(window, "continueButton");
    EXPECT_EQ(title(window), "Notarization");

    const std::pair<const char*, const char*> fields[] = {{"appleIDField", "dev@example.com"},
                                                          {"passwordField", "abcd-efgh-ijkl-mnop"},
                                                          {"teamIDField", "ABCDE12345"},
                                                          {"profileNameField", "tarvo-notary"}};
    for (const auto& [name, value] : fields)
        QTest::keyClicks(shown<QLineEdit>(window, name), value);
    click(window, "createProfileButton");
    ASSERT_TRUE(processEventsUntil([&] { return title(window) == "Finish"; }));
    EXPECT_EQ(counter(window), "8/8");
    // The password reaches the tool through its input, ended by a newline.
    EXPECT_EQ(tools.calls("xcrun").at(0).input, "abcd-efgh-ijkl-mnop\n");
    // Settings are kept under the bundle identifier. Both values must be in the same record:
    // saving the profile must not drop the identity chosen a page earlier.
    const std::optional<ReleaseSettings> stored = program.storage->getReleaseSettings(app.bundleIdentifier());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->codesignIdentity, identity);
    EXPECT_EQ(stored->keychainProfile, "tarvo-notary");
    window->close();
}

namespace {

/// The wizard for the bundle in `dir`, shown at its S3 page, whose bucket checks all succeed.
QPointer<AppOnboardingWindow> s3Page(Program& program, const TempDir& dir) {
    const BundleInfo bundle = BundleInfo::read(Url::fromFilePath(writeBundle(dir, false).string(), true));
    // Only the bucket check is replaced. It reports a null exception_ptr, meaning no error, before
    // it returns, so no S3 server is needed.
    OnboardingViews views = AppOnboardingWindow::standardViews(
        {}, {},
        [](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)> done) { done(nullptr); });
    QPointer<AppOnboardingWindow> window =
        new AppOnboardingWindow(program.controller, bundle, std::make_shared<QtDispatcher>(), views);
    window->show();
    click(window, "appType.s3");
    return window;
}

} // namespace

TEST(AppOnboardingWindow, SelfHostingCreatesTheAppOnceTheFormHasABucket) {
    application();
    Program program;
    TempDir dir;
    QPointer<AppOnboardingWindow> window = s3Page(program, dir);
    EXPECT_EQ(title(window), "Configure S3");
    // The bucket is the only field typed before the button works; the access key may stay empty.
    EXPECT_FALSE(shown(window, "createAppButton")->isEnabled());
    QTest::keyClicks(shown<QLineEdit>(window, "bucket"), "releases");
    click(window, "createAppButton");
    ASSERT_TRUE(processEventsUntil([&] { return title(window) == "Back Up Your Key"; }));
    // A fresh repository over the same storage and keychain sees only what the wizard really
    // stored, not anything held in memory by the window.
    const std::vector<LocalApp> stored = LocalAppRepository(program.storage, program.keyChain).listStored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].storage.s3.bucket, "releases");
    window->close();
}

TEST(AppOnboardingWindow, TheAccessKeyTypedIntoTheFormIsStoredOnlyWithTheApp) {
    application();
    Program program;
    TempDir dir;
    auto typeKey = [](QWidget* window) {
        QTest::keyClicks(shown<QLineEdit>(window, "accessKeyID"), "AKIATYPED");
        QTest::keyClicks(shown<QLineEdit>(window, "secretAccessKey"), "typed secret");
        QTest::keyClicks(shown<QLineEdit>(window, "bucket"), "releases");
    };
    QPointer<AppOnboardingWindow> left = s3Page(program, dir);
    typeKey(left);
    // Deleted outright rather than closed, so the window is gone before the next line. Draining
    // then lets any keychain write already under way finish; without it the check below could pass
    // merely by looking too early.
    delete left.data(); // the wizard left before "Create App"
    drainBackgroundWork();
    EXPECT_FALSE(program.keyChain->holdsS3("com.example.Example"));

    // The second run uses the same Program, so the same keychain that stayed empty after the first
    // run must now hold the key.
    QPointer<AppOnboardingWindow> window = s3Page(program, dir);
    typeKey(window);
    click(window, "createAppButton");
    ASSERT_TRUE(processEventsUntil([&] { return title(window) == "Back Up Your Key"; }));
    ASSERT_TRUE(program.keyChain->holdsS3("com.example.Example"));
    EXPECT_EQ(program.keyChain->getS3Credentials("com.example.Example"),
              (S3Credentials{"AKIATYPED", SecretText("typed secret")}));
    window->close();
}

TEST(AppOnboardingWindow, CreateAppWaitingForTheKeychainAtQuitStillStoresTheApp) {
    application();
    Program program;
    TempDir dir;
    QPointer<AppOnboardingWindow> window = s3Page(program, dir);
    QTest::keyClicks(shown<QLineEdit>(window, "bucket"), "releases");
    // The keychain stands still at the creation's first call until the test lets it go.
    KeychainStall stall(*program.keyChain);
    // The count is shared by the whole process, so only the difference from this starting value
    // belongs to this test.
    const int before = FinishBeforeQuit::pending();
    click(window, "createAppButton");
    // Kept in a variable and asserted only after release(): an ASSERT here would return while the
    // creation is still held at the keychain.
    const bool stalled = stall.reached();
    // Quit: the windows go, and only what quit lets finish holds it.
    const int holding = FinishBeforeQuit::pending() - before;
    // The window goes while the creation is still stalled, so whatever is stored later cannot
    // depend on the window being alive.
    delete window.data();
    stall.release();
    ASSERT_TRUE(stalled);
    EXPECT_GT(holding, 0);
    EXPECT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    const std::vector<LocalApp> stored = LocalAppRepository(program.storage, program.keyChain).listStored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].storage.s3.bucket, "releases");
    // The public key shows that the creation ran through its key step and did not merely save the
    // form.
    EXPECT_TRUE(stored[0].edDSAPublicKey);
}

TEST(AppOnboardingWindow, ClosingHalfWayLeavesTheSelectionAndPageAsTheyWere) {
    application();
    Program program;
    QPointer<AppOnboardingWindow> window = new AppOnboardingWindow(program.controller);
    window->show();
    click(window, "appType.tarvo");
    EXPECT_TRUE(shown(window, "selectAppButton")) << "without a bundle the wizard asks for one";
    window->close();
    ASSERT_TRUE(processEventsUntil([&] { return window.isNull(); }));
    // Nothing was chosen before the wizard opened, so both stay empty, and with no pending run
    // left, no list refresh was started either. The quick path shows the opposite: there Done sets
    // both.
    EXPECT_FALSE(program.controller->appState().selectedAppID());
    EXPECT_FALSE(program.controller->appState().navigationItem());
    EXPECT_EQ(program.controller->pendingRuns(), 0u);
}

} // namespace
