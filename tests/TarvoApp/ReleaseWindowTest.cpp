/*
 * Publishes an imported build from the release window to a fake service or a local S3 server, then
 * checks what arrived there. Desk supplies the controller, the bundle and a scripted xcrun whose
 * failing stapler answer leads to the notarization warning. The uploads run while
 * processEventsUntil turns the event loop, so the tests wait for a visible face or a model value
 * before going on. Other tests cover a context that cannot publish, a key that differs from the
 * service's, and uploads that wait while another writer holds the appcast lock.
 */
#include "TarvoApp/Release/ReleaseWindow.hpp"

#include "AppcastLockHolder.hpp"
#include "ControllerFakes.hpp"
#include "Platform/Base64.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoApp/Release/ReleaseScreen.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/SelfHostedStorage.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/FakeService.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/StandIns.hpp"
#include "support/TestPaths.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The application controller over the fake service, with the real dispatcher, and an imported
/// build of "Example" 1.2 (42) with its icon.
struct Desk {
    // Member order matters here: the account is created from the service, and the bundle is read
    // from files written into the temporary directory, so service and directory must come first.
    StandIns tools;
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    QtDispatcher dispatcher;
    std::shared_ptr<ScriptedRepository<LocalApp>> local = std::make_shared<ScriptedRepository<LocalApp>>();
    std::shared_ptr<AppController> controller;
    TempDir dir;
    ImportedBundle bundle;

    Desk() : bundle(makeBundle(dir)) {
        application();
        // The build carries no notarization ticket.
        tools.install("xcrun", {{.whenArgs = {"stapler", "validate"}, .err = "no ticket", .exitCode = 65}});
        // The client authenticates with the account's token from here. The authentication
        // controller is a mock in the unauthenticated state and plays no part in these requests.
        auto token = std::make_shared<FixedToken>();
        token->token = account.token;
        AppServices services;
        services.keyChain = std::make_shared<MemoryKeyChain>();
        services.storageController = std::make_shared<MockStorageController>();
        services.apiClient = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
        services.localAppRepository = local;
        services.serverAppRepository =
            std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
        controller = std::make_shared<AppController>(services, dispatcher);
    }

    // The Info.plist written here and the copied icon must be in place before BundleInfo::read
    // looks at the app. The function is static because it runs while Desk's members are still
    // being initialised and needs just the directory.
    static ImportedBundle makeBundle(const TempDir& dir) {
        const auto app = makeApp(dir, "Example.app", false);
        dir.write("Example.app/Contents/Info.plist", infoPlist(true));
        std::filesystem::create_directories(app / "Contents/Resources");
        std::filesystem::copy_file(fixturesDir() / "TarvoCore/AppIcon.icns",
                                   app / "Contents/Resources/AppIcon.icns");
        return {ImportedBundle::App{BundleInfo::read(Url::fromFilePath(app.string(), true))}};
    }

    /// Gives the app on the service the public half of the 32-byte key of bytes `fill`.
    void setServiceKey(const ServerApp& app, std::uint8_t fill) {
        // The key is derived the way a matching private key would give it: 32 equal bytes make the
        // private key, and its public half is sent as Base64. Fill 7 matches the key that
        // context() hands out; another value such as 9 does not.
        controller->services().apiClient->updateApp(
            {.id = app.id,
             .edDSAPublicKey = base64Encode(
                 PrivateKey(std::vector<std::uint8_t>(32, fill)).publicKey().rawRepresentation())});
    }

    ReleaseContext context(App app, std::size_t keyLength = 32,
                           std::optional<S3Credentials> credentials = std::nullopt) const {
        // The signing key consists of keyLength bytes of value 7. The default of 32 is a valid
        // length, while a test passes 31 to get a context from which no pipeline can be made.
        return ReleaseContext(Uuid::random(), bundle, std::move(app),
                              SecretBytes(std::vector<std::uint8_t>(keyLength, 7)), std::move(credentials));
    }
};

// A missing widget is recorded as a failure, but null is still returned, since the ASSERT macros
// cannot be used in a function that returns a value.
template <class T> T* find(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(name);
    EXPECT_TRUE(found) << name;
    return found;
}

/// Fills the form as a user would, publishes (with the button or Ctrl+S) through the warning and
/// waits for the result.
void publishThroughTheWindow(ReleaseWindow& window, bool withShortcut = false) {
    window.show();
    // Ctrl+S is a window shortcut, and Qt delivers those to the active window, so the window is
    // activated before keys are sent.
    window.activateWindow();
    QTest::keyClicks(find<QPlainTextEdit>(&window, "notesEditor"), "Fixes **crash**");
    QTest::mouseClick(find<QWidget>(&window, "option.beta")->findChild<QAbstractButton*>("toggle"),
                      Qt::LeftButton);
    // The stapler check finishes in the background. Publishing waits for its result, so that the
    // click meets a known assessment and leads to the warning.
    ASSERT_TRUE(
        processEventsUntil([&] { return window.screen()->model().notarizationAssessment().has_value(); }));
    auto* action = find<QPushButton>(&window, "releaseAction");
    EXPECT_EQ(action->text(), "Publish");
    if (withShortcut)
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    else
        QTest::mouseClick(action, Qt::LeftButton);

    // The box appears some time after the click, so the condition searches again on each round and
    // keeps the pointer it finds for the confirm click.
    QMessageBox* warning = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] { return (warning = window.findChild<QMessageBox*>("notarizationWarning")); }));
    QTest::mouseClick(find<QPushButton>(warning, "confirm"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] {
        QWidget* face = window.findChild<QWidget*>("face.published");
        return face && face->isVisible();
    }));
    // The same button has changed its meaning: "Publish" started the upload, and the next click on
    // it closes the window.
    EXPECT_EQ(action->text(), "Done");
    EXPECT_THAT(find<QLabel>(&window, "publishedHeadline")->text().toStdString(),
                ::testing::HasSubstr("<b>1.2 (42)</b> has been published!"));
}

} // namespace

TEST(ReleaseWindow, PublishesAServiceHostedBuildAndShowsTheReleaseInTheMainWindow) {
    Desk d;
    const ServerApp app =
        toServerApp(AppResponse::fromJson(d.service.addApp(d.account.id, "Example", "com.example.Example")));
    // The settings stored for the build's bundle identifier reach the screen.
    const ReleaseSettings stored{.keychainProfile = "", .dmgEnabled = false};
    // The settings go into storage before the window is built, because the check right after
    // construction expects the screen to have them already.
    d.controller->services().storageController->setReleaseSettings(stored, "com.example.Example");
    // The service holds the public half of the stored key: the release goes ahead.
    d.setServiceKey(app, 7);
    auto* window = new ReleaseWindow(d.controller, d.context(App(app)));
    // The window is deleted by its own closing, so nothing here deletes it. The guard turns null
    // at that moment and is what the test waits for.
    QPointer<ReleaseWindow> guard(window);
    EXPECT_EQ(window->screen()->model().settings(), stored);
    EXPECT_EQ(window->windowTitle(), "Example"); // the build, as the header names it
    publishThroughTheWindow(*window);

    // The release is copied, because it is compared with the main window's page after this window
    // and its model are gone.
    const Release published = *window->screen()->model().publishedRelease();
    const auto onService = d.service.release(published.id.toString());
    ASSERT_TRUE(onService);
    EXPECT_EQ((*onService)["releaseNotes"], "Fixes **crash**");
    EXPECT_EQ((*onService)["channel"], "beta");
    EXPECT_EQ((*onService)["bundleVersion"], 42);
    ASSERT_TRUE(d.service.binary(published.id.toString()));
    EXPECT_EQ(d.service.binary(published.id.toString())->bytes.substr(0, 2), "PK"); // the ZIP package

    // "Done" closes the window and opens the release in the main window.
    QTest::mouseClick(find<QPushButton>(window, "releaseAction"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return guard.isNull(); }));
    // The main window's navigation may be set after the release window has gone, so it gets a wait
    // of its own.
    ASSERT_TRUE(processEventsUntil([&] { return d.controller->appState().navigationItem().has_value(); }));
    const auto& item = *d.controller->appState().navigationItem();
    ASSERT_TRUE(std::holds_alternative<NavigationItem::ReleasePage>(item.value));
    EXPECT_EQ(std::get<NavigationItem::ReleasePage>(item.value).release.id, published.id);
    EXPECT_EQ(d.controller->appState().selectedAppID(), app.id);
}

TEST(ReleaseWindow, PublishesASelfHostedBuildIntoTheAppsBucket) {
    Desk d;
    SelfHostedStorage s3;
    // The app is copied out of the storage fixture and carries its configuration; the credentials
    // travel separately in the context.
    const App app = s3.app;
    auto* window = new ReleaseWindow(
        d.controller,
        d.context(app, 32, S3Credentials{S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)}));
    publishThroughTheWindow(*window, true);

    // An absent appcast becomes an empty string, so the matchers below fail with a readable
    // message instead of dereferencing an empty optional.
    const std::string appcast = s3.object("releases/appcast.xml").value_or("");
    EXPECT_THAT(appcast, ::testing::HasSubstr("<sparkle:version>42</sparkle:version>"));
    EXPECT_THAT(appcast, ::testing::HasSubstr("<sparkle:channel>beta</sparkle:channel>"));
    EXPECT_THAT(appcast,
                ::testing::ContainsRegex("https://downloads.example.com/demo/releases/[^\"]+\\.zip\\?v="));
    // The S3 server keeps objects as files in its directory. The name of the uploaded ZIP is not
    // fixed by the test, so the whole bucket is searched for a file with the server's object
    // suffix after ".zip".
    bool package = false;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(s3.server.directory() / "test-bucket"))
        package |= entry.path().filename().string().find(".zip._S3rver_object") != std::string::npos;
    EXPECT_TRUE(package);
    QPointer<ReleaseWindow> guard(window);
    window->close();
    EXPECT_TRUE(processEventsUntil([&] { return guard.isNull(); }));
}

TEST(ReleaseWindow, AContextThatMakesNoPipelineIsReportedInTheMainWindow) {
    Desk d;
    struct Case {
        App app;
        std::size_t keyLength;
        std::string message;
    };
    // Each case breaks one thing: the first has a key one byte short of 32, the second a good key
    // but a self-hosted app for which context() passes no credentials.
    const std::vector<Case> cases{
        {App::mock(), 31, "An update key is 32 bytes, or 96 in the older form; this one is 31."},
        {App(LocalApp::mock()), 32, "Missing S3 configuration or credentials"}};
    for (const Case& c : cases) {
        // The error of the previous case is cleared, so the message found at the end must come
        // from this window.
        d.controller->appState().setError(nullptr);
        auto* window = new ReleaseWindow(d.controller, d.context(c.app, c.keyLength));
        QPointer<ReleaseWindow> guard(window);
        window->show();
        // With no pipeline there is no screen, so callers have to check screen() before they use
        // it.
        EXPECT_FALSE(window->screen());
        ASSERT_TRUE(processEventsUntil([&] { return guard.isNull(); })); // it closes itself at once
        EXPECT_THAT(errorMessage(d.controller->appState().error()), ::testing::HasSubstr(c.message));
    }
}

TEST(ReleaseWindow, AStoredKeyThatIsNotTheAppsKeyOnTheServiceIsRefusedBeforeAnythingIsSigned) {
    Desk d;
    const ServerApp app =
        toServerApp(AppResponse::fromJson(d.service.addApp(d.account.id, "Example", "com.example.Example")));
    // Another setup gave the app another key after the app list was read.
    d.setServiceKey(app, 9);
    // The release controller is used without a window here, which gives the test the raw outcome
    // rather than a text on a panel.
    auto controller =
        makeReleaseController(d.context(App(app)), d.controller->services().apiClient, d.dispatcher);
    std::optional<ReleaseControlling::PublishOutcome> outcome;
    controller->publish(d.bundle, std::nullopt,
                        [&](ReleaseControlling::PublishOutcome done) { outcome = done; });
    ASSERT_TRUE(processEventsUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->error);
    EXPECT_FALSE(outcome->result);
    // Rethrowing is how the type behind an exception_ptr is reached. Another exception type ends
    // in the last handler and fails the test with its message.
    try {
        std::rethrow_exception(outcome->error);
    } catch (const UpdateKeyError& refused) {
        EXPECT_EQ(refused.kind(), UpdateKeyError::Kind::serviceKeyMismatch);
        EXPECT_THAT(refused.what(), ::testing::HasSubstr("does not match the app's public key on Tarvo"));
        EXPECT_THAT(refused.what(),
                    ::testing::HasSubstr("Import the matching private key under Signing Key on "
                                         "the app's Sparkle page (get it with `tarvo export "
                                         "sparkle-key -b com.example.Example`"));
    } catch (...) {
        ADD_FAILURE() << errorMessage(outcome->error);
    }
    // The service lists no release for the app, so the refusal came before one was created there.
    // The controller must also be idle again, ready for another attempt.
    EXPECT_TRUE(d.controller->services().apiClient->fetchApp("com.example.Example").releases.empty());
    EXPECT_TRUE(controller->state().isIdle());
}

TEST(ReleaseWindow, AnUploadWaitingForAnotherWriterOfTheAppcastSaysSoUntilItGoesOn) {
    Desk d;
    SelfHostedStorage s3;
    // Another release or edit of this appcast holds its lock until the test lets go.
    AppcastLockHolder holder(s3.configuration, demoCredentials());
    auto* window = new ReleaseWindow(d.controller, d.context(s3.app, 32, demoCredentials()));
    QPointer<ReleaseWindow> guard(window);
    window->show();
    // The reference points into the window and is valid until the window closes, which is why the
    // model is last read before close().
    ReleaseScreenModel& model = window->screen()->model();
    ASSERT_TRUE(processEventsUntil([&] { return model.notarizationAssessment().has_value(); }));
    // Called on the model, this goes ahead despite the failed notarization check without passing
    // through the warning box.
    model.releaseAnyway();

    const QString waiting = "Waiting for another release or edit of this appcast to finish...";
    // The label is looked up anew on each call and a hidden one counts as empty text, so a label
    // that is replaced or not yet shown cannot mislead the wait.
    auto stepShown = [&] {
        auto* step = window->findChild<QLabel*>("publishingStep");
        return step && step->isVisible() ? step->text() : QString();
    };
    EXPECT_TRUE(processEventsUntil([&] { return stepShown() == waiting; }, std::chrono::seconds(120)));
    EXPECT_FALSE(s3.object("releases/appcast.xml")) << "nothing is written while it waits";

    holder.letGo();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            QWidget* face = window->findChild<QWidget*>("face.published");
            return face && face->isVisible();
        },
        std::chrono::seconds(120)));
    // The waiting text must be cleared once the lock is obtained, or the screen would go on naming
    // a wait that is over.
    EXPECT_TRUE(model.lockWaitText().isEmpty());
    EXPECT_THAT(s3.object("releases/appcast.xml").value_or(""),
                ::testing::HasSubstr("<sparkle:version>42</sparkle:version>"));
    window->close();
    EXPECT_TRUE(processEventsUntil([&] { return guard.isNull(); }));
}

TEST(ReleaseWindow, ARetryWaitingForAnotherWriterOfTheAppcastSaysSoOnTheFailurePanel) {
    Desk d;
    S3Server server;
    // The first upload of the package is refused on the way; the retry's goes through.
    ForwardingProxy proxy(server.endpoint());
    // The pattern matches the package, whose name starts with "Example", and leaves appcast.xml
    // alone. The proxy answers 403 itself without forwarding, so the server receives nothing from
    // the failed attempt.
    proxy.fail("PUT", "/test-bucket/releases/Example*",
               ForwardingProxy::Fault{
                   .kind = ForwardingProxy::Fault::Kind::status, .afterForwarding = false, .status = 403});
    // The configuration names the proxy as endpoint, which routes the uploads of the window
    // through the fault above.
    const S3Configuration configuration = demoConfiguration(proxy.baseUrl());
    auto* window = new ReleaseWindow(d.controller, d.context(demoApp(configuration), 32, demoCredentials()));
    QPointer<ReleaseWindow> guard(window);
    window->show();
    ReleaseScreenModel& model = window->screen()->model();
    ASSERT_TRUE(processEventsUntil([&] { return model.notarizationAssessment().has_value(); }));
    model.releaseAnyway();
    auto shown = [&](const char* name) {
        auto* widget = window->findChild<QWidget*>(name);
        return widget && widget->isVisible();
    };
    ASSERT_TRUE(processEventsUntil([&] { return shown("face.uploadFailed"); }, std::chrono::seconds(120)));

    {
        // The holder lives for this block alone. Leaving the block gives the lock back, and that
        // is what lets the retry reach the published face afterwards.
        AppcastLockHolder holder(configuration, demoCredentials());
        QTest::mouseClick(find<QPushButton>(window, "retryUpload"), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                // During a retry the failure panel stays up, so the wait is reported in its
                // message label and not in the publishing step.
                auto* message = window->findChild<QLabel*>("uploadFailedMessage");
                return message && message->isVisible() &&
                       message->text() == "Waiting for another release or edit of this appcast to finish...";
            },
            std::chrono::seconds(120)));
    }
    ASSERT_TRUE(processEventsUntil([&] { return shown("face.published"); }, std::chrono::seconds(120)));
    EXPECT_TRUE(model.lockWaitText().isEmpty());
    window->close();
    EXPECT_TRUE(processEventsUntil([&] { return guard.isNull(); }));
}
