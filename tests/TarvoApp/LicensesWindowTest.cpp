/*
 * Drives the licences window against a fake service and judges it by its widgets and by the
 * requests the service recorded. The window starts its loads from show and activation events, so a
 * test pumps the event loop until the model is idle and holds the expected number of licences
 * before it reads anything. Request counts are compared with a baseline taken in such a settled
 * moment. The windows are made with new and delete themselves on close, so close() comes last and
 * the pointer is not used after it.
 */
#include "ServiceBackedController.hpp"

#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"
#include "TarvoApp/Licenses/LicensesWindow.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace tarvo {
namespace {

using namespace tarvo::test;

// The member order matters: the path is built from appID, which in turn needs the service set up
// by the base class.
struct WindowSession : ServiceBackedController {
    Uuid appID = addApp();
    std::string licensesPath = "/v1/apps/" + appID.toString() + "/licenses";
};

/// A licences window over one licence, shown, active and loaded.
LicensesWindow* shownWithOneLicence(WindowSession& s) {
    // The licence is issued before the window exists, so the first load finds it. It returns only
    // when that load has ended, which gives callers a settled count to start from, and the caller
    // has to close the window. The checks are EXPECTs because an ASSERT cannot leave a function
    // that returns a pointer.
    auto pro = s.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, s.appID);
    s.client->issueLicense({.customerEmail = "ann@example.com", .neverExpires = true}, s.appID, pro.id);
    auto* window = new LicensesWindow(s.controller, s.appID);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(processEventsUntil(
        [&] { return !window->model().busy() && window->model().licenses().size() == 1; }));
    return window;
}

TEST(LicensesWindow, TitledAfterItsAppAndLoadedOnShowAndOnEveryActivationChange) {
    application();
    WindowSession s;
    auto pro = s.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 1}, s.appID);
    s.client->issueLicense({.neverExpires = true}, s.appID, pro.id);

    auto* window = new LicensesWindow(s.controller, s.appID);
    EXPECT_EQ(window->windowTitle(), "Licenses"); // not listed yet
    EXPECT_EQ(window->size(), QSize(820, 520));
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    ServerApp demo = ServerApp::mock();
    // The window finds its app by id, so the mock has to take on the id the window was opened
    // with; the title then follows each change of the app list.
    demo.id = s.appID;
    demo.name = "Demo";
    s.controller->appState().setApps({App(demo)});
    EXPECT_EQ(window->windowTitle(), "Demo Licenses");
    demo.name = "Demo Pro";
    s.controller->appState().setApps({App(demo)});
    EXPECT_EQ(window->windowTitle(), "Demo Pro Licenses");

    // Creating the window and changing its title must not read licences; only showing it does.
    EXPECT_EQ(s.requestsTo("GET", s.licensesPath), 0);
    window->show();
    ASSERT_TRUE(processEventsUntil(
        [&] { return !window->model().busy() && window->model().licenses().size() == 1; }));
    // The window may have become active on showing, which loads as well.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy(); }));
    // A load asks for the first page once (a later load may cancel it before the next).
    auto loads = [&] {
        // The whole target is compared, so a request for a later page, whose target has more after
        // the path, does not count as another load.
        int first = 0;
        for (const RecordedRequest& request : s.service.requests())
            first += request.method == "GET" && request.target == s.licensesPath;
        return first;
    };
    // Showing may have caused one load or two, so the later checks are relative: from 2, leaving
    // the window must give 3 and coming back 4.
    const int before = loads();
    EXPECT_GE(before, 1);
    // Another window, then this one again: a load as it stops being active and one as it
    // becomes active again.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Waits for the count along with the idle state, since the model is also idle in the moment
    // before the load begins.
    ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy() && loads() == before + 1; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy() && loads() == before + 2; }));
    // An activation change that changes nothing reads nothing.
    QEvent activation(QEvent::ActivationChange);
    // sendEvent runs the handler before it returns, so a load it started would already show as
    // busy in the wait that follows.
    QCoreApplication::sendEvent(window, &activation);
    ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy(); }));
    EXPECT_EQ(loads(), before + 2);
    window->close(); // deletes itself
}

// Puts the one licence that matters at the very end of a list too long for a single page. It can
// appear in the table, and be found by the search, only if the window has gone on to the last
// page.
TEST(LicensesWindow, ShowsSearchesAndOffersTheProductsOfEveryPage) {
    application();
    WindowSession s;
    auto pro = s.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 1}, s.appID);
    auto team = s.client->createProduct({.name = "Team", .identifier = "team", .deviceLimit = 5}, s.appID);
    for (int i = 0; i < 45; ++i)
        // Only the last licence, on the service's third page, is of Team.
        s.client->issueLicense(
            {.customerEmail = "c" + std::to_string(i) + "@example.com", .sendEmail = false}, s.appID,
            i < 44 ? pro.id : team.id);
    auto* window = new LicensesWindow(s.controller, s.appID);
    window->show();
    ASSERT_TRUE(processEventsUntil(
        [&] { return !window->model().busy() && window->model().licenses().size() == 45; }));
    auto* table = window->findChild<QTableView*>("licenseTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->rowCount(), 45);
    EXPECT_EQ(table->model()->index(44, LicensesTableModel::customer).data().toString(), "c44@example.com");

    auto* products = window->findChild<QToolButton*>("productMenu");
    ASSERT_NE(products, nullptr);
    // Stands in for opening the menu, so entries that are built at that moment are there to read
    // without a popup on screen.
    Q_EMIT products->menu()->aboutToShow();
    QStringList offered;
    for (QAction* action : products->menu()->actions())
        if (!action->isSeparator())
            offered << action->text();
    EXPECT_EQ(offered, QStringList({"All products", "Pro", "Team"}));

    auto* search = window->findChild<QLineEdit*>("search");
    ASSERT_NE(search, nullptr);
    // Typed key by key as a user would. Of c0 to c44 only the last address contains this text, so
    // one row remains, and its product shows that it is the Team licence.
    QTest::keyClicks(search, "c44@");
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, LicensesTableModel::product).data().toString(), "Team");
    window->close();
}

// Goes through the whole path of a revoke: a click on a row selects the licence and opens the
// inspector, its button opens a confirmation, and only the confirming click is followed by the
// wait for the shorter list.
TEST(LicensesWindow, ChoosingARowShowsItsLicenceAndRevokingItAsksFirstThenSendsOneRequest) {
    application();
    WindowSession s;
    auto pro = s.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, s.appID);
    auto ann =
        s.client->issueLicense({.customerEmail = "ann@example.com", .neverExpires = true}, s.appID, pro.id);
    s.client->issueLicense({.customerEmail = "bob@example.com", .neverExpires = true}, s.appID, pro.id);
    auto* window = new LicensesWindow(s.controller, s.appID);
    window->show();
    ASSERT_TRUE(processEventsUntil(
        [&] { return !window->model().busy() && window->model().licenses().size() == 2; }));
    auto* inspector = window->findChild<QWidget*>("inspector");
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->isVisible());

    auto* table = window->findChild<QTableView*>("licenseTable");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, LicensesTableModel::customer).data().toString(), "ann@example.com");
    // No device is activated yet out of the product's limit of two.
    EXPECT_EQ(table->model()->index(0, LicensesTableModel::devices).data().toString(), "0/2");
    EXPECT_EQ(table->model()->index(0, LicensesTableModel::expires).data().toString(), "Never");
    // An item view receives mouse events on its viewport, and visualRect gives coordinates in that
    // same widget; a click sent to the table would be off by the headers.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_EQ(window->model().selectedLicenseID(), ann.id);
    EXPECT_TRUE(inspector->isVisible());

    auto* revoke = inspector->findChild<QPushButton*>("revokeLicense");
    ASSERT_NE(revoke, nullptr);
    QTest::mouseClick(revoke, Qt::LeftButton);
    auto* confirm = window->findChild<QMessageBox*>("revokeLicenseConfirmation");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->informativeText(),
              "This permanently deletes the license and deactivates all of its devices.");
    // The address names the app, the product and the licence, so the count below also proves that
    // ann's licence was the one deleted and not bob's.
    const std::string path = "/v1/apps/" + s.appID.toString() + "/products/" + pro.id.toString() +
                             "/licenses/" + ann.id.toString();
    QTest::mouseClick(confirm->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil(
        [&] { return !window->model().busy() && window->model().licenses().size() == 1; }));
    EXPECT_EQ(s.requestsTo("DELETE", path), 1);
    EXPECT_FALSE(inspector->isVisible()); // the revoked licence was the selected one
    window->close();
}

TEST(LicensesWindow, ItsOwnConfirmationComingAndGoingReadsNothingAndTheRevokeIsSentFirst) {
    application();
    WindowSession s;
    LicensesWindow* window = shownWithOneLicence(s);
    // Everything recorded from this index on was caused by the confirmation or what follows it.
    const std::size_t before = s.service.requests().size();

    window->model().requestRevokeLicense(window->model().licenses().at(0));
    // The QPointer becomes null when the box is deleted, which is how the wait below knows that it
    // has gone.
    QPointer<QMessageBox> confirm = window->findChild<QMessageBox*>("revokeLicenseConfirmation");
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(confirm)); // the window stops being active
    QTest::mouseClick(confirm->findChild<QPushButton*>("confirm"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !confirm; }));

    window->activateWindow(); // as the window manager gives the activation back
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy(); }));
    std::vector<std::string> calls;
    // Takes one copy of the list, so that the loop's bound and its elements belong to the same
    // moment.
    const std::vector<RecordedRequest> requests = s.service.requests();
    for (std::size_t i = before; i < requests.size(); ++i)
        calls.push_back(requests[i].method);
    // The revoke, then its reload, which finds the list empty: no reading for the box itself.
    EXPECT_THAT(calls, ::testing::ElementsAre("DELETE", "GET"));
    EXPECT_TRUE(window->model().licenses().empty());
    window->close();
}

TEST(LicensesWindow, ItsOwnBoxesReadNothingWhenNoWindowManagerHandsTheActivationOn) {
    application();
    WindowSession s;
    LicensesWindow* window = shownWithOneLicence(s);
    // Without a window manager nothing hands the activation on: another window keeps it, and
    // the licences window hears of its box only by activation changes that come whenever they
    // come, before the box is there and after it has gone.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // Losing the activation to the other window causes a load of its own; it has to end before the
    // baseline is taken.
    ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy(); }));
    const int loads = s.requestsTo("GET", s.licensesPath);
    for (const char* name : {"revokeLicenseConfirmation", "revokeDeviceConfirmation"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "revokeLicenseConfirmation")
            window->model().requestRevokeLicense(window->model().licenses().at(0));
        else
            window->model().requestRevokeActivation(window->model().licenses().at(0), LicenseActivation{});
        // Found by name right after the request, so the box has to be created within that call and
        // must not block it.
        QPointer<QMessageBox> box = window->findChild<QMessageBox*>(name);
        ASSERT_NE(box, nullptr);
        // Sent while the box is open, as the window would hear it when its own box takes the
        // activation.
        QEvent away(QEvent::ActivationChange);
        QCoreApplication::sendEvent(window, &away);
        // Escape declines, so nothing is deleted and the licence is still there for at(0) in the
        // second round. The empty activation is enough for the same reason: it is never sent.
        QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(processEventsUntil([&] { return !box; }));
        QEvent back(QEvent::ActivationChange);
        QCoreApplication::sendEvent(window, &back);
        ASSERT_TRUE(processEventsUntil([&] { return !window->model().busy(); }));
        // The baseline is not renewed between the rounds, so a single extra read in either of them
        // fails here.
        EXPECT_EQ(s.requestsTo("GET", s.licensesPath), loads);
    }
    window->close();
}

} // namespace
} // namespace tarvo
