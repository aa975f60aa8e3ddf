/*
 * Tests the window content that swaps between the sign-in form and the main view as the
 * authentication state changes, and that turns requests placed in AppState into windows, alerts
 * and dialogs. Window builds a full controller over a fake service and records which windows the
 * view asks to open instead of opening them. Tests act either through the widgets or directly on
 * AppState, then look at the view, at `opened`, or at whether the request was cleared from the
 * state.
 */
#include "ControllerFakes.hpp"

#include "TarvoApp/Account/AuthView.hpp"
#include "TarvoApp/Content/ContentView.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include "support/FakeService.hpp"
#include "support/TempDir.hpp"

#include <fstream>

#include <gmock/gmock.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

struct Window {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "secret", "Dev");
    QtDispatcher dispatcher;
    // Must come before `controller`, whose initializer assigns it: members are initialized in
    // order, so if it were declared later its own construction would come after that assignment.
    std::shared_ptr<AuthController> auth;
    std::shared_ptr<AppController> controller = [this] {
        application();
        auto token = std::make_shared<MockTokenController>();
        auto client = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        // One token controller and one storage are shared by the authentication controller and the
        // services, so signing in through the form acts on the same session the application
        // controller uses.
        auto storage = std::make_shared<MockStorageController>();
        auth = std::make_shared<AuthController>(token, client, storage);
        AppServices services;
        services.keyChain = std::make_shared<MemoryKeyChain>();
        services.tokenController = token;
        services.storageController = storage;
        services.apiClient = client;
        services.authController = auth;
        services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
        services.serverAppRepository = std::make_shared<ScriptedRepository<ServerApp>>();
        return std::make_shared<AppController>(services, dispatcher);
    }();
    // Declared before the view because the view's callbacks write to it; it is therefore destroyed
    // after the view.
    std::vector<std::string> opened;
    ContentView view{controller,
                     ContentViewModel::Windows{
                         .openRelease = [this](const ReleaseContext&) { opened.push_back("release"); },
                         .openOnboarding = [this](const BundleInfo&) { opened.push_back("onboarding"); }}};

    // The destructor's body runs before any member is destroyed, so background work still under
    // way finishes while the service, controller and view exist.
    ~Window() { drainBackgroundWork(); }
};

TEST(ContentView, SigningInThroughTheFormShowsTheMainViewAndSigningOutTheFormAgain) {
    Window w;
    w.view.resize(900, 600);
    w.view.show();
    // The two views exclude each other: while signed out only the form exists, and the main view
    // is null rather than hidden. The same holds the other way round after signing in.
    ASSERT_NE(w.view.authView(), nullptr);
    EXPECT_EQ(w.view.mainView(), nullptr);

    auto* email = w.view.findChild<QLineEdit*>("emailField");
    auto* password = w.view.findChild<QLineEdit*>("passwordField");
    auto* submit = w.view.findChild<QPushButton*>("submitButton");
    ASSERT_TRUE(email && password && submit);
    EXPECT_FALSE(submit->isEnabled());
    QTest::keyClicks(email, "dev@example.com");
    QTest::keyClicks(password, "secret");
    ASSERT_TRUE(submit->isEnabled());
    QTest::mouseClick(submit, Qt::LeftButton);

    ASSERT_TRUE(processEventsUntil([&] { return w.view.mainView() != nullptr; }));
    EXPECT_EQ(w.view.authView(), nullptr);

    w.auth->logout();
    ASSERT_TRUE(processEventsUntil([&] { return w.view.authView() != nullptr; }));
    // A new form: empty fields again.
    EXPECT_TRUE(w.view.authView()->model().email().isEmpty());
}

TEST(ContentView, WindowRequestsAreTakenOnceAndCleared) {
    Window w;
    AppState& state = w.controller->appState();
    const BundleInfo info{.url = *Url::parse("file:///tmp/Demo.app"), .name = "Demo"};
    // The view reacts inside the setter, so the request is already taken and cleared when the next
    // line reads it. Because it was cleared, setting an equal value again counts as a new request.
    state.setOnboardingBundleInfo(info);
    EXPECT_EQ(state.onboardingBundleInfo(), std::nullopt);
    state.setOnboardingBundleInfo(info); // the same request again asks again
    EXPECT_EQ(state.onboardingBundleInfo(), std::nullopt);
    state.setReleaseContext(std::nullopt); // emptying asks for nothing
    EXPECT_THAT(w.opened, testing::ElementsAre("onboarding", "onboarding"));
}

TEST(ContentView, TheApplicationsErrorShowsWhileSignedOutAndClosingItEmptiesIt) {
    Window w;
    // The window is never shown in this test: the alert follows the state as soon as the error is
    // set. Dismissing it writes back, so the error in the state is emptied as well.
    w.controller->appState().setError(std::make_exception_ptr(std::runtime_error("Disk full.")));
    auto* alert = w.view.findChild<ErrorAlert*>();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isPresented());
    EXPECT_EQ(*alert->message(), "Disk full.");
    alert->dismiss();
    EXPECT_EQ(w.controller->appState().error(), nullptr);
}

} // namespace

namespace {

TEST(ContentView, DropsWelcomeAppsDiskImagesAndZipArchivesOnly) {
    struct Case {
        std::vector<std::filesystem::path> files;
        bool accepted;
    };
    // The extension decides, whatever its case, and one fitting file among several is enough:
    // "/x/a.txt" with "/x/Demo.dmg" is accepted. "/x/app" has no extension and is refused, as is
    // an empty drop.
    const Case cases[] = {
        {{"/x/Demo.app"}, true},
        {{"/x/Demo.DMG"}, true},
        {{"/x/Demo.zip"}, true},
        {{"/x/notes.txt"}, false},
        {{}, false},
        {{"/x/a.txt", "/x/Demo.dmg"}, true},
        {{"/x/app"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentViewModel::acceptsDrop(c.files), c.accepted) << testing::PrintToString(c.files);
}

TEST(ContentView, AFileFromTheReleaseDialogThatCannotBeImportedShowsInTheError) {
    Window w;
    TempDir dir;
    const std::filesystem::path broken = dir.path() / "Broken.dmg";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // import starts.
    std::ofstream(broken) << "not a disk image";
    bool ended = false;
    // Set before releaseFile() so that the end of the import cannot be missed.
    w.view.model().onReleaseFileEnded = [&] { ended = true; };
    w.view.model().releaseFile(broken);
    ASSERT_TRUE(processEventsUntil([&] { return ended; }));
    EXPECT_NE(w.controller->appState().error(), nullptr);
    EXPECT_THAT(w.opened, testing::IsEmpty());
}

} // namespace

namespace {

TEST(ContentView, AChangePasswordAskedForWhileTheWindowIsClosedShowsOnceItOpens) {
    Window w;
    AppState& state = w.controller->appState();
    // The flag is set while the view is still hidden, so no dialog may exist yet; show() must pick
    // up the waiting request, not only later changes to it.
    state.setChangePasswordAlertPresented(true);
    EXPECT_EQ(w.view.findChild<QDialog*>("changePasswordAlert"), nullptr);
    w.view.show();
    auto* dialog = w.view.findChild<QDialog*>("changePasswordAlert");
    ASSERT_NE(dialog, nullptr);
    // Cancelling must also reset the flag in the state, not just close the dialog.
    dialog->findChild<QPushButton*>("cancelButton")->click();
    EXPECT_FALSE(state.isChangePasswordAlertPresented());
}

} // namespace
