// The keyboard reaches every control: Tab leaves multi-line and tabular views, focus shows on
// the controls that draw themselves, and Return chooses an option card.

#include "Settings/APIKeys/APIKeysSettingsView.hpp"
#include "Settings/Hosting/AppTypeSelector.hpp"
#include "Settings/Licensing/LicenseDetailPane.hpp"
#include "Settings/Licensing/LicensesView.hpp"
#include "Settings/Licensing/LicensesViewModel.hpp"
#include "Settings/SheetSupport.hpp"
#include "TarvoApp/Release/ReleaseParts.hpp"
#include "TarvoApp/Release/ReleaseScreen.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"
#include "TarvoCore/App/APIKeysController.hpp"
#include "TarvoCore/App/LicensesController.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/FieldViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"

#include "FakeReleaseController.hpp"
#include "MainViewFixtures.hpp"
#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using namespace tarvo::test;

// A multi-line Qt editor takes Tab as text by default, so the test checks both halves: the focus
// moved on to the check box, and the notes are still the five letters they started with.
TEST(Keyboard, TabLeavesTheReleaseNotesForTheSwitchesAfterThem) {
    application();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* notes = new ReleaseNotesEditor("Fixes", {});
    auto* critical = new QCheckBox("Critical");
    layout->addWidget(notes);
    layout->addWidget(critical);
    form.show();
    // A widget reports hasFocus() only inside the active window, so the focus checks in these
    // tests wait for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    notes->editor()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(notes->editor(), Qt::Key_Tab);
    EXPECT_TRUE(critical->hasFocus());
    EXPECT_EQ(notes->editor()->toPlainText(), "Fixes"); // no tab typed
}

/// The licences window's model over a new app of `session` with one product and a licence
/// that never expires for each of `emails`.
std::shared_ptr<LicensesViewModel> licencesFor(ServiceSession& session, TaskRunner& calls,
                                               std::initializer_list<const char*> emails) {
    // The order matters: the licences need the ids of the app and the product. The model comes
    // back unloaded, so the caller has to call load() and wait. Callers declare `calls` ahead of
    // the model so that the runner is destroyed after it.
    const Uuid appID = session.addApp();
    const ProductResponse pro =
        session.client->createProduct({.name = "Pro", .identifier = "pro", .deviceLimit = 2}, appID);
    for (const char* email : emails)
        session.client->issueLicense({.customerEmail = email, .neverExpires = true}, appID, pro.id);
    return std::make_shared<LicensesViewModel>(std::make_shared<LicensesController>(session.client, appID),
                                               blockingRunner(calls));
}

// A Qt table view normally uses Tab to step from cell to cell, which would hold a keyboard user
// inside it until the last cell. The test starts at the first cell of two rows, where that
// stepping would still have somewhere to go, and expects the focus to leave at once.
TEST(Keyboard, TabLeavesTheLicenceTable) {
    application();
    ServiceSession session;
    TaskRunner calls;
    auto model = licencesFor(session, calls, {"ann@example.com", "bob@example.com"});
    LicensesView view(model);
    view.resize(820, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    model->load();
    // Waits for both rows, since index(0, 0) of an empty table is invalid and would leave no
    // current cell for Tab to start from.
    ASSERT_TRUE(processEventsUntil([&] { return !model->busy() && model->licenses().size() == 2; }));
    QTableView* table = view.table();
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_FALSE(table->hasFocus());
    // And Shift+Tab from there comes back to it, and goes on again to the search field before it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Backtab);
    EXPECT_FALSE(table->hasFocus());
}

// Follows one card through a full round: the ring is hidden, appears with the focus, stays out of
// the way of the key press, and goes when another card takes the focus. A plain QPushButton
// answers Space by itself, but Return and Enter depend on its default-button settings, so each key
// is tried.
TEST(Keyboard, AnOptionCardShowsTheFocusAndReturnOrEnterChoosesIt) {
    application();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // A new list and selector for each key keep an earlier choice or focus from deciding the
        // next round.
        std::vector<AppType> chosen;
        AppTypeSelector selector([&](AppType type) { chosen.push_back(type); });
        selector.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&selector));
        QPushButton* card = selector.card(AppType::s3);
        ASSERT_NE(card, nullptr);
        auto* ring = card->findChild<QWidget*>("focusRing");
        ASSERT_NE(ring, nullptr);
        EXPECT_FALSE(ring->isVisible());
        card->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(ring->isVisible());
        QTest::keyClick(card, key);
        // Exactly one element also rules out a key press that reports the choice twice.
        EXPECT_THAT(chosen, ::testing::ElementsAre(AppType::s3));
        selector.card(AppType::tarvo)->setFocus(Qt::TabFocusReason);
        EXPECT_FALSE(ring->isVisible());
    }
}

// Compares pictures rather than a ring widget: each button is grabbed without and with the focus,
// and any difference will do. The stricter test of self-drawn controls below asks for a minimum
// number of pixels.
TEST(Keyboard, HeaderButtonsShowWhenTheyHaveTheFocus) {
    application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* save = new HeaderButton("Save");
    auto* remove = new HeaderHoverButton("trash", "Delete");
    auto* other = new QLineEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{save, remove, other})
        layout->addWidget(widget);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    for (QPushButton* button : std::initializer_list<QPushButton*>{save, remove}) {
        // Text and tooltip are joined so that a button that shows only an icon can still be told
        // apart in a failure.
        SCOPED_TRACE(button->text().toStdString() + button->toolTip().toStdString());
        // Parks the focus on the line edit so that each button's first picture is taken without
        // it.
        other->setFocus(Qt::TabFocusReason);
        const QImage unfocused = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_NE(button->grab().toImage(), unfocused);
    }
}

/// How many pixels of `widget` change when it takes the focus from `other`.
int pixelsChangedByFocus(QWidget* widget, QWidget* other) {
    // The first grab is only a fair baseline once the focus is elsewhere, so `other` must be able
    // to take it and both widgets must be in an active window.
    other->setFocus(Qt::TabFocusReason);
    const QImage unfocused = widget->grab().toImage();
    widget->setFocus(Qt::TabFocusReason);
    // EXPECT because a gtest ASSERT returns without a value and cannot be used in a function that
    // returns int.
    EXPECT_TRUE(widget->hasFocus());
    const QImage focused = widget->grab().toImage();
    int changed = 0;
    // Bounds by the smaller picture keep pixel() in range should the focus change the widget's
    // size; only the shared area is then compared. Each differing pixel adds 1, however small the
    // difference in colour.
    for (int y = 0; y < std::min(focused.height(), unfocused.height()); ++y)
        for (int x = 0; x < std::min(focused.width(), unfocused.width()); ++x)
            changed += focused.pixel(x, y) != unfocused.pixel(x, y);
    return changed;
}

TEST(Keyboard, EveryStopThatDrawsItselfShowsTheFocusAndHasAName) {
    application();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* on = new Switch;
    on->setChecked(true); // the pill is in the ring's colour
    auto* off = new Switch;
    auto* copy = new TextCopyRow(QString("Key"), "secret", true);
    const App app = App::mock();
    // The added slash makes this URL differ from the app's own feed URL, which is what brings up
    // the mismatch button looked for below.
    TextRow* feed = feedURLTextRow(Url::parse(app.appcastURL().text() + "/"), app);
    TextRow* notarization = notarizationTextRow(NotarizationAssessment::notNotarized);
    auto* other = new QLineEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{on, off, copy, feed, notarization, other})
        layout->addWidget(widget);
    // A switch carries no text of its own, so its user has to name it. The other stops get no name
    // here and must bring one themselves.
    on->setAccessibleName("Beta");
    off->setAccessibleName("Critical");
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row));
    // The stops are the inner buttons that take the focus, not the rows around them. The last two
    // are found by object name and are null if the row did not create them, hence the check for
    // null before anything else in the loop.
    const std::vector<QWidget*> stops{on,
                                      off,
                                      copy->copySlot()->button(),
                                      copy->revealButton(),
                                      feed->findChild<QToolButton*>("feedMismatch"),
                                      notarization->findChild<QToolButton*>("notarizationButton")};
    for (QWidget* stop : stops) {
        ASSERT_NE(stop, nullptr);
        SCOPED_TRACE(stop->accessibleName().toStdString() + " " + stop->metaObject()->className());
        // Tests the Tab bit alone, so a stop may accept clicks as well.
        EXPECT_TRUE(stop->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(stop->accessibleName().isEmpty());
        // A ring, not the few pixels a style changes.
        EXPECT_GE(pixelsChangedByFocus(stop, other), 30);
    }
}

// Walks the chain both ways. Three Tabs from the table reach the button of CI, the button of
// Deploy and then the field after the page; three Shift+Tabs from there pass Deploy and CI and end
// on the table itself.
TEST(Keyboard, TabLeavesTheAPIKeysTableThroughItsTrashButtonsAndShiftTabComesBack) {
    application();
    ServiceSession session;
    APIKeysController keys(session.client);
    keys.create("CI", APIKeyScope::release);
    keys.create("Deploy", APIKeyScope::release);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new APIKeysSettingsView(keys);
    auto* after = new QLineEdit;
    layout->addWidget(page);
    layout->addWidget(after);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* table = page->findChild<QTableWidget*>("keyTable");
    // The rows arrive through the event loop after the page is shown, and the trash buttons come
    // with them, so tabbing earlier would skip those stops.
    ASSERT_TRUE(processEventsUntil([&] { return table->isVisible() && table->rowCount() == 2; }));
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentCell(0, 0);
    std::vector<QString> stops;
    for (int i = 0; i < 3; ++i) {
        // Each key goes to whichever widget has the focus at that moment; sending all of them to
        // the table would not follow the chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.push_back(QApplication::focusWidget()->accessibleName());
    }
    EXPECT_THAT(stops, ::testing::ElementsAre("Delete CI", "Delete Deploy", ""));
    // The third stop had an empty name, which another unnamed widget could have too, so its
    // identity is checked as well.
    EXPECT_EQ(QApplication::focusWidget(), after);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(table->hasFocus());
    // Lets background work end while the session, the controller and the window still exist; they
    // are destroyed when the test returns.
    drainBackgroundWork();
}

// A table marks its focus by more than its selection, which looks the same without it.
TEST(Keyboard, AFocusedTableShowsTheRing) {
    application();
    ServiceSession session;
    TaskRunner calls;
    auto licences = licencesFor(session, calls, {"ann@example.com"});
    APIKeysController keys(session.client);
    keys.create("CI", APIKeyScope::release);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* keyPage = new APIKeysSettingsView(keys);
    auto* licencePage = new LicensesView(licences);
    auto* other = new QLineEdit;
    for (QWidget* widget : std::initializer_list<QWidget*>{keyPage, licencePage, other})
        layout->addWidget(widget);
    window.resize(820, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    licences->load();
    auto* keyTable = keyPage->findChild<QTableWidget*>("keyTable");
    // One wait covers both pages: the key page fills itself, while the licences come from the
    // load() just above. The exact row counts make sure that each table has a first cell.
    ASSERT_TRUE(processEventsUntil([&] {
        return keyTable->isVisible() && keyTable->rowCount() == 1 && !licences->busy() &&
               licences->licenses().size() == 1;
    }));
    for (QAbstractItemView* table :
         std::initializer_list<QAbstractItemView*>{keyTable, licencePage->table()}) {
        SCOPED_TRACE(table->objectName().toStdString());
        // Chosen before the first grab, so the selection is in both pictures and only the focus
        // can account for the changed pixels.
        table->setCurrentIndex(table->model()->index(0, 0));
        EXPECT_GE(pixelsChangedByFocus(table, other), 30);
    }
    drainBackgroundWork();
}

// Qt gives a scroll area the strong focus policy, which includes Tab. Left so, a keyboard user
// would stop on the area itself between the controls inside it, so each page that scrolls has to
// take that bit away.
TEST(Keyboard, NoScrollAreaIsAStopOfItsOwn) {
    application();
    auto controller = std::make_shared<FakeReleaseController>();
    RecordingClipboard clipboard;
    License license;
    license.id = Uuid::random();
    license.key = "KEY";
    // Holds factories instead of widgets, so one page at a time exists. They capture by reference,
    // so the controller, the clipboard and the licence are declared before the list and outlive
    // it.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> pages{
        {"release window's form",
         [&] {
             return new ReleaseScreen(std::make_unique<ReleaseScreenModel>(
                 controller,
                 ImportedBundle{ImportedBundle::App{BundleInfo{
                     .url = Url::fromFilePath("/tmp/A.app", true), .name = "A", .identifier = "a.b"}}},
                 std::nullopt, nullptr));
         }},
        {"release page",
         [&] {
             return new ReleaseView(
                 std::make_unique<ReleaseViewModel>(
                     test::release(3), std::vector<Release>{},
                     Url::constant("https://example.com/appcast.xml"),
                     [](const Release&, const Release&, MainViewDelegate::Reply<Release>,
                        MainViewDelegate::LockWait) {},
                     [](const Release&, MainViewDelegate::Done, MainViewDelegate::LockWait) {}),
                 clipboard);
         }},
        {"licence inspector", [&] { return new LicenseDetailPane(license, {}, clipboard, Clock::system()); }},
    };
    for (const auto& [name, make] : pages) {
        SCOPED_TRACE(name);
        // Takes over the bare pointer from the factory; the page has no parent, so this is its
        // only owner and deletes it at the end of the round.
        std::unique_ptr<QWidget> page(make());
        page->show();
        const QList<QScrollArea*> areas = page->findChildren<QScrollArea*>();
        // With no area found the loop below would check nothing and pass, for instance after a
        // page changed to another kind of scrolling.
        ASSERT_FALSE(areas.isEmpty());
        for (QScrollArea* area : areas)
            EXPECT_FALSE(area->focusPolicy() & Qt::TabFocus);
    }
}

} // namespace
} // namespace tarvo
