#include "MainViewFixtures.hpp"

#include "TarvoApp/MainView/AppPicker.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoApp/MainView/SidebarView.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QDialog>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

class NoOpener final : public UrlOpener {
protected:
    bool openWebAddress(const QUrl&) override { return true; }
};

TEST(MainViewWindow, ChoosingRowsAndAppsMovesTheCard) {
    application();
    App hosted = serverApp("Hosted");
    App own = localApp("Own", {release(2, "", "beta")});
    AppState state;
    state.setApps({hosted, own});
    state.setSelectedAppID(hosted.id());
    state.setNavigationItem(NavigationItem{NavigationItem::GeneralSettings{}});
    RecordingClipboard clipboard;
    NoOpener opener;
    MainView view(MainViewModel::Inputs{.appState = state}, clipboard, opener);
    view.resize(900, 600);
    view.show();
    EXPECT_EQ(view.page()->objectName(), "page.generalSettings");
    EXPECT_FALSE(view.findChild<QSplitter*>()->childrenCollapsible());

    SidebarView* sidebar = view.sidebar();
    sidebar->setCurrentItem(sidebar->rowTitled("Sparkle"));
    view.update();
    EXPECT_EQ(state.navigationItem(), NavigationItem{NavigationItem::Sparkle{}});
    EXPECT_EQ(view.page()->objectName(), "page.sparkle");

    // The picker's menu lists the apps, then "New App"; picking another app opens its General.
    auto* picker = sidebar->findChild<AppPicker*>();
    ASSERT_NE(picker, nullptr);
    QList<QAction*> actions = picker->menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Hosted");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "New App");
    actions[1]->trigger();
    view.update();
    EXPECT_EQ(view.model().selectedApp(), own);
    EXPECT_EQ(view.page()->objectName(), "page.generalSettings");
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
        apps[1].setReleases(more);
    });
    view.update();
    EXPECT_EQ(view.sidebar()->currentRow(), -1);
}

TEST(MainViewWindow, AnEmptyPickerOffersOnlyNewApp) {
    application();
    int newApps = 0;
    AppPicker picker(
        {}, std::nullopt, [](const App&) {}, [&] { ++newApps; });
    QList<QAction*> actions = picker.menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isSeparator());
    actions[1]->trigger();
    EXPECT_EQ(newApps, 1);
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
    view.findChild<QToolButton*>("newRelease")->click();
    EXPECT_EQ(newReleases, 1);

    view.findChild<QToolButton*>("newProduct")->click();
    view.update();
    EXPECT_TRUE(view.model().isCreateProductSheetPresented());
    auto* sheet = view.findChild<QDialog*>();
    ASSERT_NE(sheet, nullptr);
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    settle();
    // The card is the page's background with its margins, as the column holds it.
    const auto card = [&] { return view.page()->parentWidget()->parentWidget(); };
    QWidget* column = card()->parentWidget();
    const int height = card()->height();
    ASSERT_GT(height, 500);

    for (int i = 0; i < 12; ++i) {
        SidebarView* sidebar = view.sidebar();
        sidebar->setCurrentItem(sidebar->rowTitled(i % 2 == 0 ? "S3 Storage" : "General"));
        view.update();
        settle();
    }
    EXPECT_EQ(view.page()->objectName(), "page.generalSettings");
    EXPECT_EQ(card()->height(), height);
    EXPECT_EQ(column->layout()->count(), 1);
}
