/*
 * Drives the licensing pages through a real MainView whose licensing controller talks to a
 * ServiceSession. A product is created from the licensing page, its own page opens, and a licence
 * is issued from there. Clicks open a sheet, the sheet's work goes through the controller, and the
 * outcome is read back from the page, the view's model and the session's record of requests. The
 * steps build on one another: the licence is issued for the product that the first half made.
 * Pages and sheets are looked up after view.update(), because a click by itself changes the model
 * and not yet the widgets.
 */
#include "MainViewFixtures.hpp"

#include "Settings/Licensing/CreateProductSheet.hpp"
#include "Settings/Licensing/IssueLicenseSheet.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoCore/App/LicensingController.hpp"

#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

/// Waits for `sheet` to be on screen and active, then types `text` wherever the keyboard is.
void typeIntoOpened(QDialog* sheet, const QString& text) {
    // The offscreen platform does not move activation to a new window as a window manager does.
    sheet->activateWindow();
    // Activation arrives through the event loop, so the wait keeps processing events. Without an
    // active window focusWidget() can be null and there would be nowhere to type.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == sheet; }));
    // A failed ASSERT leaves only this helper, not the test that called it; the caller's own check
    // of the typed text then fails as well.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The keys go to whatever holds the focus and not to a named field, so the callers also check
    // that a sheet starts in the right field.
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Reports success without opening anything, so a test starts no browser.
class NoOpener final : public UrlOpener {
protected:
    bool openWebAddress(const QUrl&) override { return true; }
};

TEST(LicensingPages, ANewProductOpensItsPageFromWhichALicenceIsIssued) {
    application();
    // Declared before the view because the controller factory holds it by reference; the view is
    // then destroyed first.
    ServiceSession s;
    ServerApp hosted = ServerApp::mock();
    // The app takes the id the service gave it, since that id is part of the path of the licensing
    // requests.
    hosted.id = s.addApp();
    hosted.name = "Hosted";
    AppState state;
    state.setApps({App(hosted)});
    state.setSelectedAppID(hosted.id);
    // Set before the view is built, so that the licensing page is the first one shown.
    state.setNavigationItem(NavigationItem{NavigationItem::Licenses{}});
    RecordingClipboard clipboard;
    NoOpener opener;
    MainView view(MainViewModel::Inputs{.appState = state,
                                        .analyticsControllerFactory = {},
                                        .licensingControllerFactory =
                                            [&s](const Uuid& id) {
                                                return std::make_shared<LicensingController>(s.client, id);
                                            },
                                        .storageController = nullptr,
                                        .keyChain = nullptr,
                                        .delegate = {},
                                        .onNewRelease = {},
                                        .openWindow = {}},
                  clipboard, opener);
    view.resize(900, 700);
    view.show();
    ASSERT_EQ(view.page()->objectName(), "page.licensing");

    view.page()->findChild<QPushButton*>("newProduct")->click();
    view.update();
    auto* sheet = dynamic_cast<CreateProductSheet*>(view.findChild<QDialog*>("createProductSheet"));
    ASSERT_NE(sheet, nullptr);
    // Typed right after the sheet opens, wherever the keyboard is: into the name.
    typeIntoOpened(sheet, "Team Plan");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("name")->text(), "Team Plan");
    // Nobody typed here: the identifier follows the name, in lower case and with a hyphen for the
    // space, so "Team Plan" gives "team-plan".
    EXPECT_EQ(sheet->findChild<QLineEdit*>("identifier")->text(), "team-plan");
    QTest::mouseClick(sheet->findChild<QPushButton*>("create"), Qt::LeftButton);
    // The product is created by a request whose answer comes later, so each round of the wait
    // updates the view until the new product's page has replaced the list.
    ASSERT_TRUE(processEventsUntil([&] {
        view.update();
        return view.page()->objectName() == "page.product";
    }));
    EXPECT_EQ(view.page()->findChild<QLabel*>("title")->text(), "Team Plan");
    EXPECT_THAT(view.model().products(), testing::SizeIs(1));
    EXPECT_FALSE(view.model().isCreateProductSheetPresented());

    view.page()->findChild<QPushButton*>("issueLicense")->click();
    view.update();
    auto* issue = dynamic_cast<IssueLicenseSheet*>(view.findChild<QDialog*>("issueLicenseSheet"));
    ASSERT_NE(issue, nullptr);
    typeIntoOpened(issue, "ann@example.com");
    EXPECT_EQ(issue->model().customerEmail(), "ann@example.com");
    QTest::mouseClick(issue->findChild<QPushButton*>("issue"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return issue->model().issuedLicense().has_value(); }));
    EXPECT_NE(issue->findChild<QWidget*>("licenseKey"), nullptr);
    // Exactly one request, made under both the app's id and the id of the product just created: a
    // second would mean the click issued two licences.
    EXPECT_EQ(s.requestsTo("POST", "/v1/apps/" + hosted.id.toString() + "/products/" +
                                       view.model().products().at(0).id.toString() + "/licenses"),
              1);
    QTest::mouseClick(issue->findChild<QPushButton*>("done"), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !view.model().isIssueLicenseSheetPresented(); }));
}

} // namespace
} // namespace tarvo
