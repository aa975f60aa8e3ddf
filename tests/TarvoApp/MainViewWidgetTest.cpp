/*
 * Exercises the main window's widgets on screen: the sidebar with its app picker, the page beside
 * it, the notice about settings held by another program, and what a screen reader is told. Tests
 * act by mouse and key events, by setting the current row or by changing AppState, then call
 * view.update() to bring the widgets in line with the state. After that they compare the state,
 * the page and the sidebar. Rows and their widgets are built anew on changes, so items, pickers
 * and badges are looked up again and not kept across an update.
 */
#include "MainViewFixtures.hpp"

#include "Platform/FileLock.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoApp/Controller/Dispatcher.hpp"

#include "TarvoApp/MainView/AppPicker.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoApp/MainView/SidebarView.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>

#include <future>
#include <map>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Answers that the address was opened and does nothing, so no test leaves the application.
class NoOpener final : public UrlOpener {
protected:
    bool openWebAddress(const QUrl&) override { return true; }
};

/// The main view over `apps`, the app `selected` chosen and `destination` open, on screen.
struct ShownMainView {
    // The state is complete before the view is built, so the first page is that of `destination`.
    // Only the state is given as input: there is no delegate, storage or licensing controller
    // behind this view.
    ShownMainView(std::vector<App> apps, const Uuid& selected, NavigationItem destination) {
        state.setApps(std::move(apps));
        state.setSelectedAppID(selected);
        state.setNavigationItem(std::move(destination));
        view = std::make_unique<MainView>(MainViewModel::Inputs{.appState = state}, clipboard, opener);
        view->resize(900, 600);
        view->show();
    }
    AppState state;
    RecordingClipboard clipboard;
    NoOpener opener;
    // Declared last and so destroyed first, before the state, clipboard and opener it was built
    // with.
    std::unique_ptr<MainView> view;
};

TEST(MainViewWindow, ChoosingRowsAndAppsMovesTheCard) {
    application();
    App hosted = serverApp("Hosted");
    App own = localApp("Own", {release(2, "", "beta")});
    ShownMainView shown({hosted, own}, hosted.id(), NavigationItem{NavigationItem::GeneralSettings{}});
    AppState& state = shown.state;
    MainView& view = *shown.view;
    EXPECT_EQ(view.page()->objectName(), "page.generalSettings");
    // Neither side of the splitter can be dragged shut.
    EXPECT_FALSE(view.findChild<QSplitter*>()->childrenCollapsible());

    SidebarView* sidebar = view.sidebar();
    // Making a row current counts as choosing it, the same as a click with the left button.
    sidebar->setCurrentItem(sidebar->rowTitled("Sparkle"));
    view.update();
    EXPECT_EQ(state.navigationItem(), NavigationItem{NavigationItem::Sparkle{}});
    EXPECT_EQ(view.page()->objectName(), "page.sparkle");

    // The picker's menu lists the apps, then "New App"; picking another app opens its General.
    auto* picker = sidebar->findChild<AppPicker*>();
    ASSERT_NE(picker, nullptr);
    QList<QAction*> actions = picker->menu()->actions();
    // Two apps, the separator and "New App" make four.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Hosted");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "New App");
    // The menu follows the order of the app list, so index 1 is `own`.
    actions[1]->trigger();
    view.update();
    EXPECT_EQ(view.model().selectedApp(), own);
    EXPECT_EQ(view.page()->objectName(), "page.generalSettings");
    // The rows depend on the kind of app: a self-hosted one has its storage and no licensing.
    EXPECT_NE(view.sidebar()->rowTitled("S3 Storage"), nullptr);
    EXPECT_EQ(view.sidebar()->rowTitled("Licensing"), nullptr);

    // A release row shows its version and offers its menu; choosing it opens its page.
    const QString version = QString::fromStdString(own.releases()[0].versionDescription());
    QListWidgetItem* releaseRow = view.sidebar()->rowTitled(version);
    ASSERT_NE(releaseRow, nullptr);
    EXPECT_EQ(view.sidebar()->contextMenuOf(releaseRow).size(), 2u);
    view.sidebar()->setCurrentItem(releaseRow);
    view.update();
    EXPECT_EQ(view.page()->objectName(), "page.release");
    EXPECT_NE(dynamic_cast<ReleaseView*>(view.page()), nullptr);
    // Rebuilt, the list marks the chosen release again.
    EXPECT_EQ(view.sidebar()->currentItem(), view.sidebar()->rowTitled(version));

    // Once the app's list holds another release, the destination no longer equals any row.
    state.updateApps([&](std::vector<App>& apps) {
        std::vector<Release> more = own.releases();
        more.push_back(release(1));
        // The open destination contains the release list as it was, so the longer list makes the
        // new row unequal to it, although the release itself has not changed.
        apps[1].setReleases(more);
    });
    view.update();
    // -1 is Qt's row for "no current item": no other row may be marked in its place.
    EXPECT_EQ(view.sidebar()->currentRow(), -1);
}

TEST(MainViewWindow, AnEmptyPickerOffersOnlyNewApp) {
    application();
    int newApps = 0;
    // Built without a sidebar or a main view; the two callbacks are for choosing an app and for
    // "New App".
    AppPicker picker(
        {}, std::nullopt, [](const App&) {}, [&] { ++newApps; });
    QList<QAction*> actions = picker.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isSeparator());
    actions[1]->trigger();
    EXPECT_EQ(newApps, 1);
}

TEST(MainViewWindow, OnlyAPrimaryClickOrTheKeyboardChoosesARow) {
    application();
    App own = localApp("Own", {release(2)});
    ShownMainView shown({own}, own.id(),
                        NavigationItem{NavigationItem::ReleasePage{own.releases()[0], own.releases()}});
    AppState& state = shown.state;
    MainView& view = *shown.view;
    auto* page = dynamic_cast<ReleaseView*>(view.page());
    ASSERT_NE(page, nullptr);
    // Marks this very page object: the edit would be lost if a click built the page anew, even for
    // the same release.
    page->model().setCritical(!page->model().release().isCritical); // an edit not saved yet
    const auto destination = state.navigationItem();

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SidebarView* sidebar = view.sidebar();
    // The list is built anew on every change: rows are looked up each time.
    auto centre = [&](const QString& title) {
        // The rectangle is in the viewport's coordinates, and the clicks below are therefore sent
        // to the viewport and not to the list.
        const QPoint point = sidebar->visualItemRect(sidebar->rowTitled(title)).center();
        // A row scrolled out of view would be missed by the click, and the test would pass without
        // having tried anything.
        EXPECT_TRUE(sidebar->viewport()->rect().contains(point)) << title.toStdString();
        return point;
    };
    const QString version = QString::fromStdString(own.releases()[0].versionDescription());
    // One row that is not open and the one that is: the first must not be chosen, the second must
    // not reload its page.
    for (const QString& row : {QString("Sparkle"), version})
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            QTest::mouseClick(sidebar->viewport(), button, {}, centre(row));
            // A double click is an event of its own in Qt and could choose a row even where a
            // single click does not.
            QTest::mouseDClick(sidebar->viewport(), button, {}, centre(row));
            view.update();
            EXPECT_EQ(state.navigationItem(), destination);
            // An ASSERT, because the next line uses `page`, which would be a dangling pointer if
            // the view had replaced it.
            ASSERT_EQ(view.page(), page); // the same page, not one built anew
            EXPECT_TRUE(page->model().isChanged());
        }

    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, centre("Sparkle"));
    view.update();
    EXPECT_EQ(state.navigationItem(), NavigationItem{NavigationItem::Sparkle{}});
    // The list has the keyboard's attention after the click; Codesigning is the row after Sparkle.
    QTest::keyClick(sidebar, Qt::Key_Down);
    view.update();
    EXPECT_EQ(state.navigationItem(), NavigationItem{NavigationItem::Codesigning{}});
}

TEST(MainViewWindow, TheAppPickerOpensFromTheKeyboardAsWideAsItselfWithTheSelectedAppMarked) {
    application();
    App hosted = serverApp("Hosted");
    App own = localApp("Own");
    ShownMainView shown({hosted, own}, own.id(), NavigationItem{NavigationItem::GeneralSettings{}});
    MainView& view = *shown.view;
    // Focus and popups depend on an active window, so the keys below are sent only once it is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    auto* picker = view.sidebar()->findChild<AppPicker*>();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker, Qt::LeftButton);
    EXPECT_TRUE(picker->menu()->isVisible());
    // Accepts the focus in either form, as an open popup can affect what hasFocus() reports.
    EXPECT_TRUE(picker->hasFocus() || QApplication::focusWidget() == picker);
    picker->menu()->close();

    // Return and Enter are different keys in Qt, the second being the one on the keypad, so both
    // are tried.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        picker->setFocus();
        QTest::keyClick(picker, key);
        QMenu* menu = picker->menu();
        ASSERT_TRUE(menu->isVisible()) << QKeySequence(key).toString().toStdString();
        EXPECT_GE(menu->width(), picker->width());
        // The menu opens with an entry already active, so the arrows start from the selected app
        // and not from the top.
        ASSERT_NE(menu->activeAction(), nullptr);
        EXPECT_EQ(menu->activeAction()->text(), "Own");
        EXPECT_TRUE(menu->activeAction()->font().bold());
        EXPECT_FALSE(menu->actions()[0]->font().bold());
        // Closes the menu again, so that the next key starts from a closed one.
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_FALSE(menu->isVisible());
    }

    // Up to the other app and Return chooses it; the new picker keeps the keyboard.
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    // From `own` at index 1, Up leads to `hosted` at index 0.
    QTest::keyClick(picker->menu(), Qt::Key_Up);
    QTest::keyClick(picker->menu(), Qt::Key_Return);
    view.update();
    EXPECT_EQ(view.model().selectedApp(), hosted);
    auto* fresh = view.sidebar()->findChild<AppPicker*>();
    // The replaced picker may stay among the children until its deferred deletion, so a plain
    // findChild() could return it. The wait looks for a picker with another address; the old
    // pointer is only compared here, not used.
    ASSERT_TRUE(processEventsUntil([&] {
        fresh = nullptr;
        for (AppPicker* candidate : view.sidebar()->findChildren<AppPicker*>())
            if (candidate != picker)
                fresh = candidate;
        return fresh && fresh->hasFocus();
    }));
}

} // namespace

TEST(MainViewWindow, SectionActionsReachTheOwnerAndTheSheet) {
    application();
    App hosted = serverApp("Hosted");
    AppState state;
    state.setApps({hosted});
    state.setSelectedAppID(hosted.id());
    int newReleases = 0;
    RecordingClipboard clipboard;
    NoOpener opener;
    MainView view(
        MainViewModel::Inputs{
            .appState = state,
            .analyticsControllerFactory = {},
            .licensingControllerFactory =
                [](const Uuid&) { return std::make_shared<ScriptedLicensing>(std::vector<Product>{}); },
            .storageController = nullptr,
            .keyChain = nullptr,
            .delegate = {},
            .onNewRelease = [&] { ++newReleases; },
            .openWindow = {}},
        clipboard, opener);
    view.show();
    // The plus button of the releases section goes to the owner's callback, while the one for
    // products, below, opens the view's own sheet.
    view.findChild<QToolButton*>("newRelease")->click();
    EXPECT_EQ(newReleases, 1);

    view.findChild<QToolButton*>("newProduct")->click();
    view.update();
    EXPECT_TRUE(view.model().isCreateProductSheetPresented());
    auto* sheet = view.findChild<QDialog*>();
    ASSERT_NE(sheet, nullptr);
    // Dismissing the dialog must reach the model without an update(); otherwise the model would
    // still call for the sheet.
    sheet->reject();
    EXPECT_FALSE(view.model().isCreateProductSheetPresented());
}

TEST(MainViewWindow, PageChangesLeaveOneCardOfTheSameHeight) {
    application();
    App own = localApp("Own");
    AppState state;
    state.setApps({own});
    state.setSelectedAppID(own.id());
    state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
    RecordingClipboard clipboard;
    NoOpener opener;
    MainView view(MainViewModel::Inputs{.appState = state}, clipboard, opener);
    view.resize(900, 600);
    view.show();
    const auto settle = [] {
        // Deferred deletions are sent explicitly, because processEvents() alone does not deliver
        // them; replaced cards would otherwise still exist when the layout is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    settle();
    // The card is the page's background with its margins, as the column holds it.
    const auto card = [&] { return view.page()->parentWidget()->parentWidget(); };
    // Kept for the whole test, while the card is looked up anew each time because a page change
    // replaces it.
    QWidget* column = card()->parentWidget();
    const int height = card()->height();
    // Nearly the full 600 of the window. Without this, a card that was too small from the start
    // would pass the comparison at the end.
    ASSERT_GT(height, 500);

    // Even rounds open S3 Storage and odd ones General. The last round is 11, so the test ends on
    // General, the page it started with, and the two heights can be compared.
    for (int i = 0; i < 12; ++i) {
        SidebarView* sidebar = view.sidebar();
        sidebar->setCurrentItem(sidebar->rowTitled(i % 2 == 0 ? "S3 Storage" : "General"));
        view.update();
        settle();
    }
    EXPECT_EQ(view.page()->objectName(), "page.generalSettings");
    EXPECT_EQ(card()->height(), height);
    // A card left behind would share the column with the new one and take height from it; a single
    // entry shows that the old ones are gone.
    EXPECT_EQ(column->layout()->count(), 1);
}

TEST(MainViewWindow, ThePickerKeepsTheRowsHighlightAndTheArrowsSkipTheSectionHeaders) {
    application();
    App own = localApp("Own", {release(2)});
    ShownMainView shown({own}, own.id(), NavigationItem{NavigationItem::Sparkle{}});
    MainView& view = *shown.view;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The title of the row that is both current and selected, or "(none)". Rows drawn by a widget
    // of their own keep the title in Qt::UserRole, the others in the item's text.
    auto highlighted = [&] {
        QListWidgetItem* item = view.sidebar()->currentItem();
        return item && item->isSelected()
                   ? view.sidebar()->itemWidget(item) ? item->data(Qt::UserRole).toString() : item->text()
                   : QString("(none)");
    };
    ASSERT_EQ(highlighted(), "Sparkle");

    // Clicked, the picker leaves the row marked; the next Down goes on from that row.
    auto* picker = view.sidebar()->findChild<AppPicker*>();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker, Qt::LeftButton);
    picker->menu()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(highlighted(), "Sparkle");
    picker->setFocus(Qt::TabFocusReason); // where the closed menu leaves the keyboard
    QCoreApplication::processEvents();
    EXPECT_EQ(highlighted(), "Sparkle");
    // Sent to the picker and not to the list: the picker passes the arrow on, and the move starts
    // from the marked row, Sparkle.
    QTest::keyClick(picker, Qt::Key_Down);
    view.update();
    EXPECT_EQ(shown.state.navigationItem(), NavigationItem{NavigationItem::Codesigning{}});
    EXPECT_EQ(highlighted(), "Codesigning");

    // The arrows pass over the section headers, up and down.
    view.sidebar()->setCurrentItem(view.sidebar()->rowTitled("Command Line"));
    view.update();
    view.sidebar()->setFocus();
    QTest::keyClick(view.sidebar(), Qt::Key_Down);
    view.update();
    EXPECT_EQ(shown.state.navigationItem(),
              (NavigationItem{NavigationItem::ReleasePage{own.releases()[0], own.releases()}}));
    QTest::keyClick(view.sidebar(), Qt::Key_Up);
    view.update();
    EXPECT_EQ(shown.state.navigationItem(), NavigationItem{NavigationItem::CommandLine{}});
    // General is the topmost destination, which makes the next Up run into the top of the list.
    view.sidebar()->setCurrentItem(view.sidebar()->rowTitled("General"));
    view.update();
    QTest::keyClick(view.sidebar(), Qt::Key_Up); // nothing above but the header and the picker
    view.update();
    EXPECT_EQ(shown.state.navigationItem(), NavigationItem{NavigationItem::GeneralSettings{}});
    EXPECT_EQ(highlighted(), "General");
}

TEST(MainViewWindow, FocusingTheSidebarChoosesNothingAndDownChoosesTheFirstRow) {
    application();
    App own = localApp("Own", {release(2)});
    ShownMainView shown({own}, own.id(), NavigationItem{NavigationItem::Sparkle{}});
    // The fixture needs a destination to start with, so it is cleared afterwards, and the update()
    // below applies that.
    shown.state.setNavigationItem(std::nullopt); // an app, and no page chosen yet
    MainView& view = *shown.view;
    view.update();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Qt's item views can pick a current item by themselves when they gain the focus. Here that
    // must neither open a page nor highlight a row.
    view.sidebar()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.state.navigationItem(), std::nullopt);
    EXPECT_TRUE(view.sidebar()->selectedItems().isEmpty());
    QTest::keyClick(view.sidebar(), Qt::Key_Down); // past the picker and the header
    view.update();
    EXPECT_EQ(shown.state.navigationItem(), NavigationItem{NavigationItem::GeneralSettings{}});
}

TEST(MainViewWindow, ASelectedReleasesChannelBadgeStandsOutFromTheRowsHighlight) {
    application();
    App own = localApp("Own", {release(2, "", "beta")});
    ShownMainView shown({own}, own.id(), NavigationItem{NavigationItem::GeneralSettings{}});
    SidebarView* sidebar = shown.view->sidebar();
    QListWidgetItem* row = sidebar->rowTitled(QString::fromStdString(own.releases()[0].versionDescription()));
    ASSERT_NE(row, nullptr);
    // Given the focus first, so that the row is drawn as it looks while the user is working in the
    // list.
    sidebar->setFocus();
    sidebar->setCurrentItem(row);
    shown.view->update();
    // Choosing a row can rebuild the list, so the earlier item pointer must not be used after the
    // update.
    row = sidebar->currentItem();
    ASSERT_NE(row, nullptr);
    auto* badge = sidebar->itemWidget(row)->findChild<QLabel*>("channelBadge");
    ASSERT_NE(badge, nullptr);
    QCoreApplication::processEvents();
    // A picture of what is really drawn, row widgets included; style and palette values would not
    // show how badge and highlight meet.
    const QImage drawn = sidebar->viewport()->grab().toImage();
    // The badge lies inside the row's widget, so its corner is mapped to the viewport to fit the
    // picture's coordinates.
    const QRect area(badge->mapTo(sidebar->viewport(), QPoint()), badge->size());
    // Two pixels in from the row's corner, away from its edge and from the text: the plain colour
    // of the highlight.
    const QColor highlight = drawn.pixelColor(sidebar->visualItemRect(row).topLeft() + QPoint(2, 2));
    int standingOut = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Adds 1 for a pixel whose three channel differences sum to more than 200, out of at
            // most 765. On a highlight of (0, 120, 215), white differs by 255 + 135 + 40 = 430 and
            // counts, while (20, 140, 235) differs by 60 and does not.
            standingOut += std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                               std::abs(c.blue() - highlight.blue()) >
                           200;
        }
    // The word "beta" drawn in a colour far from the highlight, not in the highlight itself.
    EXPECT_GE(standingOut, 20);
}

TEST(MainViewWindow, AChangeOnAWorkerWaitingForAnotherProgramsHoldOfTheSettingsIsToldInTheWindow) {
    application();
    App own = localApp("Own");
    ShownMainView shown({own}, own.id(), NavigationItem{NavigationItem::GeneralSettings{}});
    // Looked up once and kept: the notice exists from the start and is only shown and hidden.
    auto* notice = shown.view->findChild<QLabel*>("settingsLockWaitNotice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->isVisible());

    PreferencesSuite suite = *PreferencesSuite::named("com.example.MainViewWaitTest");
    std::filesystem::create_directories(suite.path().parent_path());
    // Another program's change of the settings, under way until the test lets it end.
    test::SettingsLockHolder other(suite);
    // As the window's own changes of the settings (an app's storage, its removal) run.
    QtDispatcher dispatcher;
    bool done = false;
    // The closure has its own copy of the suite and is mutable because setString() changes that
    // copy. On the worker the write has to wait for the other holder, while this thread stays free
    // to show the notice.
    dispatcher.background([suite]() mutable { suite.setString("change", "made"); },
                          [&](std::exception_ptr) { done = true; });
    // The generous limit only matters on failure; the wait ends as soon as the notice is visible.
    EXPECT_TRUE(processEventsUntil([&] { return notice->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_EQ(notice->text(), "Waiting for another program to finish changing the Tarvo settings...");

    other.letGo();
    // Both must hold: the change has finished, and the notice has gone with the end of the wait.
    EXPECT_TRUE(processEventsUntil([&] { return done && !notice->isVisible(); }, std::chrono::seconds(60)));
    // The change was delayed and not dropped. It is read through another copy of the suite than
    // the one that wrote it.
    EXPECT_EQ(suite.string("change"), "made");
}

// Every row of the sidebar has a name a screen reader says: the picker's row, the section
// headers (SETTINGS, PRODUCTS, RELEASES and their kin) and the destinations.
namespace {

/// Every interface a screen reader reaches walking down from `top`, by the object it stands for.
std::map<QObject*, QAccessibleInterface*> reachedFrom(QAccessibleInterface* top) {
    std::map<QObject*, QAccessibleInterface*> reached;
    // A stack of interfaces still to visit, in place of recursion.
    std::vector<QAccessibleInterface*> pending{top};
    while (!pending.empty()) {
        QAccessibleInterface* at = pending.back();
        pending.pop_back();
        // Interfaces without an object, such as the cells of a list, are walked through but cannot
        // be entered in the map.
        if (at->object())
            reached[at->object()] = at;
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* child = at->child(i)) {
                // child() and indexOfChild() must agree, since a screen reader uses the second to
                // find its way from an element to its neighbours.
                EXPECT_EQ(at->indexOfChild(child), i);
                pending.push_back(child);
            }
    }
    return reached;
}

} // namespace

TEST(MainViewWindow, TheSidebarsPickerAndPlusButtonsAreReachedByAScreenReader) {
    application();
    App own = localApp("Own", {release(2, "", "beta")});
    ShownMainView shown({own}, own.id(), NavigationItem{NavigationItem::GeneralSettings{}});
    SidebarView* sidebar = shown.view->sidebar();
    QCoreApplication::processEvents();
    // Twice: a rebuild makes the row widgets anew, and the tree must lead to the new ones.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            sidebar->rebuild();
            // Removes the widgets of the old rows now, so that findChild() below cannot return one
            // of them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        // Starts at the main view, so the whole path down to the row widgets has to be connected,
        // not just the sidebar's part.
        const auto reached = reachedFrom(QAccessible::queryAccessibleInterface(shown.view.get()));
        auto* picker = sidebar->findChild<AppPicker*>();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(reached.count(picker));
        QAccessibleInterface* pickerFace = reached.at(picker);
        EXPECT_EQ(pickerFace->text(QAccessible::Name), "Own");
        EXPECT_EQ(pickerFace->role(), QAccessible::ButtonMenu);
        // The way up must match the way down: the picker's parent is the list's cell, not the
        // widget that Qt places it in.
        EXPECT_EQ(pickerFace->parent()->role(), QAccessible::ListItem);
        ASSERT_TRUE(pickerFace->actionInterface());
        EXPECT_TRUE(pickerFace->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::showMenuAction()));
        int plus = 0;
        for (auto* button : sidebar->findChildren<QToolButton*>()) {
            // Other tool buttons may sit in the sidebar; the two plus buttons are told by their
            // object names.
            if (button->objectName() != "newProduct" && button->objectName() != "newRelease")
                continue;
            ++plus;
            SCOPED_TRACE(button->objectName().toStdString());
            ASSERT_TRUE(reached.count(button));
            EXPECT_FALSE(reached.at(button)->text(QAccessible::Name).trimmed().isEmpty());
            EXPECT_EQ(reached.at(button)->role(), QAccessible::Button);
            EXPECT_EQ(reached.at(button)->parent()->role(), QAccessible::ListItem);
        }
        // Without at least one button the checks in the loop would not have run at all.
        EXPECT_GE(plus, 1);
    }
    // The picker's menu opens from the screen reader's action.
    auto* picker = sidebar->findChild<AppPicker*>();
    // Asks through the interface, with no mouse or key event, as assistive software does.
    QAccessible::queryAccessibleInterface(picker)->actionInterface()->doAction(
        QAccessibleActionInterface::showMenuAction());
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker->menu()->isVisible());
    picker->menu()->close();
}

TEST(MainViewWindow, EveryRowOfTheSidebarIsNamedForAScreenReader) {
    application();
    App own = localApp("Own", {release(2, "", "beta")});
    ShownMainView shown({own}, own.id(), NavigationItem{NavigationItem::GeneralSettings{}});
    SidebarView* sidebar = shown.view->sidebar();
    QCoreApplication::processEvents();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar);
    ASSERT_NE(list, nullptr);
    QStringList names;
    int cells = 0;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        // Skips children that are no rows, so that the count below can be compared with the list's
        // own.
        if (!child || child->role() != QAccessible::ListItem)
            continue;
        ++cells;
        const QString name = child->text(QAccessible::Name);
        EXPECT_FALSE(name.trimmed().isEmpty()) << "row " << i;
        names << name;
    }
    // As many cells as rows: none is left out of what the screen reader gets.
    EXPECT_EQ(cells, sidebar->count());
    EXPECT_TRUE(names.contains("Own")) << names.join(", ").toStdString();
    // The expected headers come from the model, so a section added later is covered without a
    // change here.
    for (const SidebarSection& section : shown.view->model().sections())
        EXPECT_TRUE(names.contains(QString::fromStdString(section.title))) << section.title;
}
