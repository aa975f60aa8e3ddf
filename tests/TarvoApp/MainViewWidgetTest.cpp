#include "MainViewFixtures.hpp"

#include "TarvoApp/MainView/AppPicker.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoApp/MainView/SidebarView.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QDialog>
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
    MainView view(MainViewModel::Inputs{.appState = state,
                                        .analyticsControllerFactory = {},
                                        .licensingControllerFactory = {},
                                        .storageController = nullptr,
                                        .keyChain = nullptr,
                                        .delegate = {},
                                        .onNewRelease = {},
                                        .openWindow = {}},
                  clipboard, opener);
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
    QListWidgetItem* releaseRow =
        view.sidebar()->rowTitled(QString::fromStdString(own.releases()[0].versionDescription()));
    ASSERT_NE(releaseRow, nullptr);
    EXPECT_EQ(view.sidebar()->contextMenuOf(releaseRow).size(), 2u);
    view.sidebar()->setCurrentItem(releaseRow);
    view.update();
    EXPECT_EQ(view.page()->objectName(), "page.release");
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
