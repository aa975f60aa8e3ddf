#include "ServiceBackedController.hpp"

#include "Settings/General/GeneralSettingsView.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

/// The main window on the general page of a service-hosted app, saving through the application's
/// controller to the fake service, which keeps a member that an update leaves out.
struct HostedGeneralPage : ServiceBackedController {
    Uuid appID = addApp("com.example.Demo");
    RecordingClipboard clipboard;
    std::unique_ptr<MainView> view;

    explicit HostedGeneralPage(const Url& releaseNotes) {
        application();
        client->updateApp({.id = appID, .fullReleaseNotesURL = releaseNotes});
        AppState& state = controller->appState();
        state.setApps({App(record())});
        state.setSelectedAppID(appID);
        state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
        view = std::make_unique<MainView>(MainViewModel::Inputs{.appState = state,
                                                                .keyChain = controller->services().keyChain,
                                                                .delegate = controller},
                                          clipboard);
        view->resize(900, 700);
        view->show();
    }
    ServerApp record() { return toServerApp(client->fetchApp("com.example.Demo")); }
    GeneralSettingsModel& page() { return dynamic_cast<GeneralSettingsView&>(*view->page()).model(); }
    /// Empties a field as the user does and presses Save.
    void clearAndSave(const char* field) {
        auto* edit = view->page()->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        ASSERT_EQ(edit->text(), "");
        QTest::mouseClick(view->page()->findChild<QPushButton*>("save"), Qt::LeftButton);
        dispatcher.drain();
    }
};

TEST(GeneralSettingsSave, ALinkTheServiceKeepsWhenClearedIsAFailureNotDone) {
    HostedGeneralPage hosted(Url::constant("https://example.com/notes"));
    hosted.clearAndSave("fullReleaseNotesField");
    // The update left the member out, and this service keeps what is left out.
    EXPECT_EQ(hosted.record().fullReleaseNotesURL, Url::constant("https://example.com/notes"));
    ASSERT_TRUE(hosted.page().error());
    EXPECT_EQ(errorMessage(hosted.page().error()), "The full release notes URL could not be cleared.");
    EXPECT_EQ(hosted.page().buttonState(), HeaderButton::State::idle);
}

} // namespace
} // namespace tarvo
