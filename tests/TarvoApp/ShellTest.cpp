/*
 * Drives the whole TarvoShell against a fake service: its menus, windows, update check,
 * single-instance hand-over and quitting. The Shell fixture builds the services and passes in
 * window factories, a link opener and an update presenter that mostly just record their calls, so
 * a test reads strings such as "licenses" plus an id instead of inspecting real windows. Tests
 * that need stored data, a feed or the real wizard create the fixture unstarted, set it up and
 * then call start(). The quit tests run the real event loop, with a timer that ends it by another
 * status if quitting fails.
 */
#include "ControllerFakes.hpp"
#include "Onboarding/OnboardingFakes.hpp"

#include "../TarvoCore/AppFixtures.hpp"
#include "Platform/CurlHttpClient.hpp"
#include "Settings/TarvoSettingsKeys.hpp"
#include "TarvoApp/Account/AuthView.hpp"
#include "TarvoApp/Content/ContentView.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoApp/OnboardingWindow/AppOnboardingWindow.hpp"
#include "TarvoApp/Shell/SingleInstance.hpp"
#include "TarvoApp/Shell/TarvoShell.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/Kit/ErrorAlert.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"

#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;

namespace {

/// The shell over a fake service, its windows recorded instead of built.
struct Shell {
    // Pass false for started when something must be set first: start() reads the feed and the
    // wizard keychain once and hands them to the shell.
    explicit Shell(bool signedIn, bool started = true) : signedIn(signedIn) {
        if (started)
            start();
    }

    void start() {
        application();
        auto client = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        // A signed-in start needs both the saved token and the stored user; they are written
        // before the AuthController is created from the same token controller and storage.
        if (signedIn) {
            token->savedToken = SecretText(account.token);
            storage->set(User{.id = *Uuid::parse(account.id), .name = account.name, .email = account.email},
                         "user");
        }
        AppServices services;
        // The explicit conversion gives both branches a common type, since the two keychains are
        // different classes behind shared pointers.
        services.keyChain = wizardKeyChain ? std::shared_ptr<KeyChainStore>(wizardKeyChain) : keyChain;
        services.tokenController = token;
        services.storageController = storage;
        services.apiClient = client;
        services.apiKeysController = std::make_shared<APIKeysController>(client);
        services.authController = std::make_shared<AuthController>(token, client, storage);
        services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
        services.serverAppRepository = std::make_shared<ServerAppRepository>(client);
        shell = std::make_unique<TarvoShell>(TarvoShell::Inputs{
            .services = services,
            .windows = {.release =
                            [this](auto, const ReleaseContext& context) {
                                return window("release " + context.app().name());
                            },
                        .licenses = [this](auto,
                                           const Uuid& id) { return window("licenses " + id.toString()); },
                        .onboarding = [this](std::shared_ptr<AppController> controller,
                                             const std::optional<BundleInfo>& bundle) -> QWidget* {
                            // The real wizard needs the special keychain and a bundle. In the
                            // other cases the call is recorded, with "-" standing for a start
                            // without a build.
                            if (wizardKeyChain && bundle)
                                return new AppOnboardingWindow(std::move(controller), *bundle);
                            return window("onboarding " + (bundle ? bundle->identifier : "-"));
                        }},
            .preferences = *PreferencesSuite::named("com.example.ShellTest"),
            .openLink = [this](const QUrl& url) { links.push_back(url.toString().toStdString()); },
            .http = std::make_shared<CurlHttpClient>(),
            .updateFeedURL = feed ? *feed : *Url::parse("https://tarvo.example/none.xml"),
            .presentUpdate =
                [this](const ApplicationUpdater::Outcome& outcome) { updates.push_back(outcome); }});
    }

    // Each call is recorded, so a window that the shell merely brings forward leaves no second
    // entry. The plain widget deletes itself on closing, and the test does not own it.
    QWidget* window(const std::string& name) {
        opened.push_back(name);
        auto* window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(300, 200);
        return window;
    }

    bool signedIn;
    FakeService service;
    // Declared after the service, which must exist before a user can be added to it.
    FakeService::Account account = service.addUser("dev@example.com", "secret", "Dev");
    std::shared_ptr<MockTokenController> token = std::make_shared<MockTokenController>();
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    /// When set, the keychain of the services, and the onboarding window is the real wizard.
    std::shared_ptr<WizardKeyChain> wizardKeyChain;
    std::vector<std::string> opened;
    std::vector<std::string> links;
    std::optional<Url> feed;
    std::vector<ApplicationUpdater::Outcome> updates;
    // As the last member the shell is destroyed first, while the service, the keychains and the
    // vectors its callbacks write to are still there.
    std::unique_ptr<TarvoShell> shell;

    // The body of a destructor runs before the members go, so background work finishes while the
    // shell and the service it may use still exist.
    ~Shell() { drainBackgroundWork(); }
};

// Each call makes a new id, so two results are different apps with the same name and bundle
// identifier. Keep the returned value when the id matters.
ServerApp hostedApp() {
    ServerApp app = ServerApp::mock();
    app.id = Uuid::random();
    app.name = "Example";
    app.bundleIdentifier = "com.example.Example";
    return app;
}

// Separators are turned into "-", which lets one comparison check the order of the items and their
// grouping.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions())
        out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return out;
}

// Titles are compared exactly, and null is returned when none matches, so the tests check the
// result before they dereference it.
QMenu* menu(const TarvoShell& shell, const QString& title) {
    for (QAction* action : shell.mainWindow().menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

TEST(TarvoShell, ShowsTheSignInFormWithoutATokenAndTheMainViewWithOne) {
    Shell signedOut(false);
    signedOut.shell->showMainWindow();
    EXPECT_NE(signedOut.shell->contentView().authView(), nullptr);
    // The content view holds one of the two views at a time; the null checks here and below prove
    // that the other one is absent.
    EXPECT_EQ(signedOut.shell->contentView().mainView(), nullptr);

    Shell signedIn(true);
    signedIn.service.addApp(signedIn.account.id, "Listed", "com.example.Listed");
    signedIn.shell->showMainWindow();
    ASSERT_NE(signedIn.shell->contentView().mainView(), nullptr);
    EXPECT_EQ(signedIn.shell->contentView().authView(), nullptr);
    // The main view asks the service for the apps with the stored token.
    ASSERT_TRUE(
        processEventsUntil([&] { return signedIn.shell->appController()->appState().apps().size() == 1; }));
    EXPECT_EQ(signedIn.shell->appController()->appState().apps().front().name(), "Listed");
}

TEST(TarvoShell, MenusHoldTheirItemsInOrderWithTheirShortcuts) {
    Shell s(false);
    QMenu* help = menu(*s.shell, "Help");
    ASSERT_NE(help, nullptr);
    EXPECT_THAT(titles(*help), ElementsAre("Tarvo Help", "Website", "Contact Developer"));
    ASSERT_NE(menu(*s.shell, "Tarvo"), nullptr);
    EXPECT_THAT(titles(*menu(*s.shell, "Tarvo")),
                ElementsAre("Check for Updates…", "-", "Settings…", "-", "Quit Tarvo"));
    ASSERT_NE(menu(*s.shell, "File"), nullptr);
    EXPECT_THAT(titles(*menu(*s.shell, "File")), ElementsAre("Refresh"));

    EXPECT_EQ(s.shell->action("settings")->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(s.shell->action("refresh")->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(s.shell->action("viewLicenses")->shortcut(), QKeySequence("Ctrl+Shift+L"));
    EXPECT_TRUE(s.shell->action("checkForUpdates")->shortcut().isEmpty());
    EXPECT_FALSE(s.shell->action("viewLicenses")->icon().isNull());

    for (const char* name : {"help", "website", "contactDeveloper"})
        s.shell->action(name)->trigger();
    EXPECT_THAT(s.links, ElementsAre("https://tarvo.example/help/", "https://tarvo.example/",
                                     "mailto:support@tarvo.example"));

    QMainWindow& main = s.shell->mainWindow();
    // The request for 100 by 100 is raised to the minimum of at least 560 by 320. The maximum is
    // Qt's default limit, so the window can grow freely.
    main.resize(100, 100);
    EXPECT_GE(main.width(), 560);
    EXPECT_GE(main.height(), 320);
    EXPECT_EQ(main.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST(TarvoShell, SettingsOpenOnceFixedAndCentred) {
    Shell s(false);
    s.shell->action("settings")->trigger();
    QWidget* first = s.shell->windows().find("settings", {});
    ASSERT_NE(first, nullptr);
    s.shell->action("settings")->trigger();
    // The second trigger must yield the same widget, found under the name "settings" with an empty
    // key.
    EXPECT_EQ(s.shell->windows().find("settings", {}), first);
    EXPECT_EQ(first->windowTitle(), "Tarvo Settings");
    EXPECT_EQ(first->size(), QSize(520, 520));
    // Equal minimum and maximum sizes are what makes the window fixed at 520 by 520.
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Within the rounding of an even size around the screen's centre.
    EXPECT_LE((first->geometry().center() - screen.center()).manhattanLength(), 4);
}

TEST(TarvoShell, ViewLicensesFollowsTheSelectionAndOpensOneWindowPerApp) {
    Shell s(true);
    AppState& state = s.shell->appController()->appState();
    QAction* licenses = s.shell->action("viewLicenses");
    EXPECT_FALSE(licenses->isEnabled()); // nothing selected

    LocalApp selfHosted = LocalApp::mock();
    // The mock's id is replaced so that selecting by id cannot confuse the two apps in the list.
    selfHosted.id = Uuid::random();
    ServerApp hosted = hostedApp();
    state.setApps({App(selfHosted), App(hosted)});
    // Selecting an app is not enough: a self-hosted one leaves the action disabled, and a
    // service-hosted one enables it.
    state.setSelectedAppID(selfHosted.id);
    EXPECT_FALSE(licenses->isEnabled());
    licenses->trigger(); // disabled: nothing happens
    EXPECT_TRUE(s.opened.empty());

    state.setSelectedAppID(hosted.id);
    EXPECT_TRUE(licenses->isEnabled());
    licenses->trigger();
    licenses->trigger(); // the same app's window comes to the front again
    EXPECT_THAT(s.opened, ElementsAre("licenses " + hosted.id.toString()));

    // The selected id is unchanged, but it no longer names an app in the list, so the action must
    // follow changes of the list as well as of the selection.
    state.setApps({App(selfHosted)}); // the selected app left the list
    EXPECT_FALSE(licenses->isEnabled());
}

TEST(TarvoShell, TheMainViewOpensOnboardingWithoutABuildAndLicensesForItsApp) {
    Shell s(true);
    s.shell->showMainWindow();
    MainView* main = s.shell->contentView().mainView();
    ASSERT_NE(main, nullptr);
    main->model().newApp();
    // The app need not be in the state's list: its id alone makes up the recorded entry, and one
    // variable is used so that both ids agree.
    const ServerApp hosted = hostedApp();
    main->model().openLicenses(hosted);
    main->model().newApp(); // the wizard without a build is open already
    EXPECT_THAT(s.opened, ElementsAre("onboarding -", "licenses " + hosted.id.toString()));
}

TEST(TarvoShell, ReleaseAndOnboardingWindowsOpenAtTheCentreOfTheScreen) {
    Shell s(true);
    s.shell->showMainWindow();
    QMainWindow& main = s.shell->mainWindow();
    // The main window is moved away from the middle so that centring over it and centring on the
    // screen give different positions.
    main.setGeometry(60, 50, 600, 420); // off the middle of the (800 × 600) offscreen screen
    const BundleInfo bundle{.url = Url::fromFilePath("/tmp/Example.app", true),
                            .name = "Example",
                            .identifier = "com.example.Example"};
    const ReleaseContext context(Uuid::random(), ImportedBundle{ImportedBundle::App{bundle}},
                                 App(hostedApp()), SecretBytes(std::vector<std::uint8_t>(32, 7)),
                                 std::nullopt);
    // The elements of a braced list are evaluated from left to right, so onboarding opens before
    // the release window, and the recorded order below relies on it.
    for (QWidget* window : {s.shell->openOnboarding(std::nullopt), s.shell->openRelease(context)}) {
        ASSERT_NE(window, nullptr);
        // Within the rounding of an even size around the middle; not in the corner, and not
        // over the main window, which stands off the middle.
        const QRect screen = main.screen()->availableGeometry();
        EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 4)
            << window->geometry().x() << "," << window->geometry().y();
    }
    EXPECT_THAT(s.opened, ElementsAre("onboarding -", "release " + hostedApp().name));
}

TEST(TarvoShell, ASecondStartHandsThePostArchiveAddressToTheFirstWhichOpensTheReleaseWindow) {
    Shell first(true, false);
    first.service.addApp(first.account.id, "Example", "com.example.Example");
    // The cached app and the key stored under the same bundle identifier are what the archive
    // address needs for opening a release at once. Both are in place before the shell starts.
    first.storage->setCachedApps({App(hostedApp())});
    first.keyChain->keys["com.example.Example"] = SecretBytes(std::vector<std::uint8_t>(32, 7));
    first.start();
    first.shell->showMainWindow();
    SingleInstance instance;
    // Listening has to begin before the second process starts; otherwise that process would find
    // no first instance to hand its address to.
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::received, first.shell.get(),
                     [&](const QStringList& urls) { first.shell->handleURLs(urls); });

    TempDir dir;
    makeArchive(dir, "Build.xcarchive");
    // The path is percent-encoded, with each slash written as %2F, so that special characters in
    // the temporary directory's name cannot break the query apart.
    const std::string url =
        "tarvo:///post-archive?archivePath=" +
        QUrl::toPercentEncoding(QString::fromStdString((dir / "Build.xcarchive").string())).toStdString();
    // The second start is the built program in a process of its own, on Qt's offscreen platform so
    // that it needs no display.
    BackgroundChild second({(buildDir() / "app" / "Tarvo").string(), url},
                           {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}}});
    std::optional<ChildResult> ended;
    ASSERT_TRUE(processEventsUntil([&] {
        if (!ended)
            ended = second.wait(std::chrono::milliseconds(10));
        // The child may end before the address has been handled here, so the wait covers both its
        // exit and the opened window.
        return ended && !first.opened.empty();
    })) << (ended ? ended->err : "still running");
    EXPECT_EQ(ended->exitCode, 0) << ended->err;
    EXPECT_THAT(first.opened, ElementsAre("release Example"));
    EXPECT_EQ(first.shell->appController()->appState().error(), nullptr);
}

TEST(TarvoShell, CheckForUpdatesOffersTheNewestReleaseOfTheChannelTheSettingAllows) {
    LoopbackHttpServer server;
    server.answer("GET", "/appcast.xml", {.body = readFile(fixturesDir() / "TarvoApp/desktop-appcast.xml")});
    Shell s(false, false);
    // The feed address holds the server's base URL, known once the server runs, and must be set
    // before start() passes it to the shell.
    s.feed = *Url::parse(server.baseUrl() + "/appcast.xml");
    s.start();
    QAction* check = s.shell->action("checkForUpdates");
    check->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return s.updates.size() == 1; }));
    ASSERT_TRUE(s.updates[0].update);
    // With beta updates off the check offers 0.2.0, although the same feed also holds the 0.3.0
    // that the second check finds.
    EXPECT_EQ(s.updates[0].update->shortVersionString, "0.2.0");

    // Turning beta updates on counts from the next check, without a restart.
    PreferencesSuite::named("com.example.ShellTest")
        ->set(TarvoSettingsKeys::betaChannelEnabled, PropertyList::boolean(true));
    // The action has to be enabled again after the first check, since triggering a disabled action
    // does nothing and the wait below would fail.
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return s.updates.size() == 2; }));
    ASSERT_TRUE(s.updates[1].update);
    EXPECT_EQ(s.updates[1].update->shortVersionString, "0.3.0");
}

TEST(TarvoShell, TheUpdatersAlertsAreTheApplicationsAlertsShownAsTyped) {
    application();
    QWidget window;
    window.show();
    // The parent is supplied by a function, so it is asked for when an alert is shown and not when
    // the presenter is made.
    ApplicationUpdater::Presenter present = ApplicationUpdater::messageBoxes([&] { return &window; });
    // Shown without holding the caller: the box is open when the call returns.
    present({std::nullopt, std::make_exception_ptr(std::runtime_error("Build & Deploy \"prod\" failed."))});
    auto* box = window.findChild<QMessageBox*>("updateAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "<b>Update Error</b>"); // the title in the box, as every alert has it
    // This is the object name Qt gives to the label with a message box's informative text.
    auto* message = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(message, nullptr);
    // Plain text keeps the ampersand and the quotation marks as they were typed; as rich text they
    // could be read as markup.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_THAT(message->text().toStdString(), ::testing::HasSubstr("Build & Deploy \"prod\""));
    // The guard turns null when the box is deleted, so the wait proves that Escape destroys the
    // box and does not merely hide it.
    QPointer<QMessageBox> closing = box;
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([&] { return !closing; }));
}

TEST(TarvoShell, CtrlWClosesTheSettingsReleaseLicencesAndOnboardingWindows) {
    Shell s(true);
    s.shell->showMainWindow();
    const ReleaseContext context(
        Uuid::random(),
        ImportedBundle{ImportedBundle::App{BundleInfo{.url = Url::fromFilePath("/tmp/Example.app", true),
                                                      .name = "Example",
                                                      .identifier = "com.example.Example"}}},
        App(hostedApp()), SecretBytes(std::vector<std::uint8_t>(32, 7)), std::nullopt);
    // Functions are stored rather than windows, so each window opens, becomes active and closes
    // before the next one takes the focus. Three of them are the fixture's plain widgets, which
    // have no shortcut of their own, so Ctrl+W has to come from the shell.
    const std::vector<std::function<QWidget*()>> opens{[&] { return s.shell->openSettings(); },
                                                       [&] { return s.shell->openRelease(context); },
                                                       [&] { return s.shell->openLicenses(Uuid::random()); },
                                                       [&] { return s.shell->openOnboarding(std::nullopt); }};
    for (const auto& open : opens) {
        QPointer<QWidget> window = open();
        ASSERT_NE(window, nullptr);
        // Qt matches window shortcuts for the active window, so the key is sent after activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        // Closing may delete the window or just hide it; either is accepted, and the guard keeps
        // the check from touching a deleted one.
        EXPECT_TRUE(processEventsUntil([&] { return !window || !window->isVisible(); }))
            << window->objectName().toStdString();
    }
    EXPECT_TRUE(s.shell->mainWindow().isVisible()); // the main window stays
}

namespace {

/// A window that cannot be closed now, as one whose close waits for an answer.
class KeptWindow : public QWidget {
protected:
    // Ignoring the event refuses the close, so a quit that waited for each window's consent would
    // stop here.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

TEST(TarvoShell, OneQuitEndsTheProgramWhateverAWindowSays) {
    Shell s(true);
    s.shell->showMainWindow();
    KeptWindow kept;
    kept.show();
    // A zero timer fires once the event loop runs. Triggering the action before exec() would ask a
    // loop to end that has not begun.
    QTimer::singleShot(0, [&] { s.shell->action("quit")->trigger(); });
    // Ended with another status should the quit be lost.
    QTimer lost;
    // Status 3 marks the timeout and 0 the real quit, so a lost quit shows up as a failed
    // comparison after 30 seconds and not as a test that hangs.
    lost.setSingleShot(true);
    QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    lost.start(std::chrono::seconds(30));
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(s.shell->mainWindow().isVisible());
}

TEST(TarvoShell, CtrlQQuitsAlsoWhileAnErrorAlertIsOpen) {
    Shell s(false);
    s.shell->showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.shell->mainWindow()));
    ErrorAlert alert(&s.shell->mainWindow());
    alert.present(QString("The service could not be reached."));
    auto* box = s.shell->mainWindow().findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    // The spy counts triggers of the action itself, so the test checks the shortcut without
    // running the event loop to its end.
    QSignalSpy quits(s.shell->action("quit"), &QAction::triggered);
    // A key press goes to the widget with the focus, usually a button of the box; the box itself
    // takes it when there is none.
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1);
    box->close();
}

// Ctrl+Q as the keyboard sends it, to the window with the keyboard, whichever window was given it
// while an error alert is open: the alert, the main window under it (the keyboard then goes to
// the alert, since keys sent to a blocked window are dropped), or another window. Each quits once.
TEST(TarvoShell, CtrlQQuitsOnceWhileAnAlertIsOpenWhicheverWindowHasTheKeyboard) {
    enum class Keyboard { alert, mainWindowUnderTheAlert, anotherWindow };
    for (Keyboard keyboard : {Keyboard::alert, Keyboard::mainWindowUnderTheAlert, Keyboard::anotherWindow}) {
        SCOPED_TRACE(static_cast<int>(keyboard));
        // Quit closes every window: each press gets a program of its own.
        Shell s(false);
        s.shell->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s.shell->mainWindow()));
        // An independent window without a parent, standing in the case where the keyboard belongs
        // neither to the alert nor to the main window.
        QWidget other;
        other.setWindowTitle("Licenses");
        other.show();
        ErrorAlert alert(&s.shell->mainWindow());
        alert.present(QString("The service could not be reached."));
        // Quitting closes windows and may delete the box, so it is held by a guard that is checked
        // before the final close.
        QPointer<QMessageBox> box = s.shell->mainWindow().findChild<QMessageBox*>();
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        // The window given the keyboard, as a click on it (with no window manager) gives it.
        QWindow* given = keyboard == Keyboard::alert ? box->windowHandle()
                         : keyboard == Keyboard::mainWindowUnderTheAlert
                             ? s.shell->mainWindow().windowHandle()
                             : other.windowHandle();
        ASSERT_TRUE(given);
        given->requestActivate();
        processEventsUntil([&] { return QGuiApplication::focusWindow() != nullptr; });
        QCoreApplication::processEvents();
        // The key goes to the window that really has the focus, which can differ from the one that
        // asked for it. With the main window blocked by the alert, the two are not the same.
        QWindow* window = QGuiApplication::focusWindow();
        ASSERT_TRUE(window);
        QSignalSpy quits(s.shell->action("quit"), &QAction::triggered);
        // Sent to the QWindow rather than to a widget, the key takes Qt's path for window input,
        // including the choice of the receiving widget and the shortcut matching.
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        // Exactly one trigger is expected: zero would mean a swallowed key, two that the alert and
        // the shell both acted on one press.
        EXPECT_EQ(quits.count(), 1);
        EXPECT_FALSE(s.shell->mainWindow().isVisible());
        if (box)
            box->close();
    }
}

TEST(TarvoShell, TheFirstCtrlQQuitsWhileTheHostedRegistrationWaitsForTheKeychain) {
    Shell s(true, false);
    // Setting this, together with the bundle passed to openOnboarding below, makes the fixture
    // build the real wizard.
    s.wizardKeyChain = std::make_shared<WizardKeyChain>();
    // The keychain stands still from the registration's first call until the test lets it go.
    KeychainStall stall(*s.wizardKeyChain, false);
    s.start();
    s.shell->showMainWindow();
    TempDir dir;
    QPointer<QWidget> wizard =
        s.shell->openOnboarding(BundleInfo::read(Url::fromFilePath(writeBundle(dir, false).string(), true)));
    ASSERT_TRUE(wizard);
    // Finds a button by name once it can be clicked. Hidden or disabled ones with the same name
    // are passed over, and null comes back when none is ready in time, so each result is asserted
    // before use.
    auto button = [&](const char* name) {
        QAbstractButton* found = nullptr;
        processEventsUntil([&] {
            for (QAbstractButton* candidate : wizard->findChildren<QAbstractButton*>(name))
                if (candidate->isVisibleTo(wizard) && candidate->isEnabled())
                    found = candidate;
            return found != nullptr;
        });
        return found;
    };
    QAbstractButton* hosted = button("appType.tarvo");
    ASSERT_TRUE(hosted);
    QTest::mouseClick(hosted, Qt::LeftButton);
    QAbstractButton* registerApp = button("registerAppButton");
    ASSERT_TRUE(registerApp);
    // Arming comes right before the click, so the keychain call that gets held belongs to the
    // registration and not to the opening of the wizard.
    stall.arm();
    QTest::mouseClick(registerApp, Qt::LeftButton);
    // The result is kept and asserted after the release. An assertion failing here would leave the
    // test while the keychain still stands still.
    const bool stalled = stall.reached();
    // Ctrl+Q as the user presses it, to the window that has the focus.
    QTimer::singleShot(0, [] {
        QWindow* focused = QGuiApplication::focusWindow();
        // The focus is looked up when the timer fires, inside the running loop, so the key reaches
        // the window that is active at that time.
        if (focused)
            QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
    });
    QTimer lost;
    lost.setSingleShot(true);
    QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    lost.start(std::chrono::seconds(30));
    // The loop must end while the keychain is still held; the stall is released afterwards, so a
    // quit that waited for the registration would run into the 30-second timer.
    const int status = QApplication::exec();
    stall.release();
    ASSERT_TRUE(stalled);
    EXPECT_EQ(status, 0);
    // The wizard may have been deleted or just hidden by the quit, and the guard lets both pass.
    EXPECT_FALSE(wizard && wizard->isVisible());
}
