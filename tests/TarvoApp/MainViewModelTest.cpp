/*
 * Tests the main window's model without any widgets: selection, navigation, saves, deletes, sheets
 * and the opening of other windows. A test fills a Window with apps, calls open() to build the
 * model, acts on it, and reads the result from the shared AppState, the storage, the licensing
 * controllers or the delegate's record. The delegate keeps the callbacks of refreshes, deletes and
 * updates until the test answers them, so the state between a call and its answer can be checked.
 * Product fetches run on the global thread pool, and their results show in the model after
 * settle().
 */
#include "MainViewFixtures.hpp"

#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QThreadPool>

#include <gmock/gmock.h>

#include <stdexcept>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;

namespace {

/// Records each call; the test answers it when it likes.
class RecordingDelegate final : public MainViewDelegate {
public:
    // Method names in the order of the calls. Tests compare the whole list, so an extra refresh
    // shows up as a failure.
    std::vector<std::string> calls;
    // Deletes and refreshes share this queue; finish() answers the oldest first.
    std::vector<Done> pendingDone;
    // Answered by index and not removed: [0] stays the first update, [1] is the second.
    std::vector<Reply<ServerApp>> pendingServer;
    std::vector<Reply<Release>> pendingRelease;
    // The app that came with the latest delete or update of a release; empty until there was one.
    std::optional<App> releaseApp;

    void deleteApp(const App&, Done done) override { record("deleteApp", std::move(done)); }
    void deleteRelease(const Release&, const App& app, Done done, LockWait) override {
        releaseApp = app;
        record("deleteRelease", std::move(done));
    }
    void refresh(Done done) override { record("refresh", std::move(done)); }
    // Replies at once, with neither a value nor an error, and does not run the change it was
    // given.
    void changeLocalApp(const Uuid&, std::function<void(LocalApp&)>, Reply<LocalApp> reply) override {
        calls.push_back("changeLocalApp");
        reply({std::nullopt, nullptr});
    }
    void updateRelease(const Release&, const ReleaseEdit&, const App& app, Reply<Release> reply,
                       LockWait) override {
        calls.push_back("updateRelease");
        releaseApp = app;
        pendingRelease.push_back(std::move(reply));
    }
    void updateServerApp(const ServerApp&, Reply<ServerApp> reply) override {
        calls.push_back("updateServerApp");
        pendingServer.push_back(std::move(reply));
    }

    // Answers the oldest pending delete or refresh, with success by default. One must be pending,
    // since front() of an empty vector is undefined.
    void finish(std::exception_ptr error = nullptr) {
        // Moved out and erased before it is called, so a callback that leads to another delegate
        // call can append to the vector without disturbing this one.
        Done done = std::move(pendingDone.front());
        pendingDone.erase(pendingDone.begin());
        done(error);
    }

private:
    void record(std::string name, Done done) {
        calls.push_back(std::move(name));
        pendingDone.push_back(std::move(done));
    }
};

std::exception_ptr failure(const char* text) { return std::make_exception_ptr(std::runtime_error(text)); }

/// Delivers what the worker pool has finished.
void settle() {
    // The order matters: once the pool is idle the finished work has posted its results, and
    // processing events then delivers them on this thread. The other way round, a result could
    // still be waiting in the queue.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// The surroundings of one model. The model is declared last and so destroyed first, while the
// state it works on and the vectors its closures write to still exist. The closures hold `this`,
// so a Window must stay where it is once open() has run.
struct Window {
    AppState state;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();
    // One entry for each controller the model asked for, in order, so the size tells how often it
    // asked.
    std::vector<std::shared_ptr<ScriptedLicensing>> licensing;
    // Copied into a controller when that controller is made. A later change reaches the next
    // controllers, not those that exist.
    std::vector<Product> productsAnswer;
    std::vector<std::pair<QString, std::optional<Uuid>>> windows;
    std::unique_ptr<MainViewModel> model;

    explicit Window(std::vector<App> apps = {}, std::optional<Uuid> selected = std::nullopt) {
        application();
        state.setApps(std::move(apps));
        state.setSelectedAppID(selected);
    }
    MainViewModel& open() {
        // Built after the constructor has filled the state, so the model finds the selection
        // already in place.
        model = std::make_unique<MainViewModel>(MainViewModel::Inputs{
            .appState = state,
            .analyticsControllerFactory = {},
            .licensingControllerFactory =
                [this](const Uuid&) {
                    licensing.push_back(std::make_shared<ScriptedLicensing>(productsAnswer));
                    return licensing.back();
                },
            .storageController = storage,
            .keyChain = nullptr,
            .delegate = delegate,
            .onNewRelease = {},
            .openWindow = [this](const QString& kind,
                                 const std::optional<Uuid>& value) { windows.emplace_back(kind, value); }});
        return *model;
    }
};

TEST(MainView, SelectionIsStoredAndServerAppsGetOneLicensingController) {
    App hosted = serverApp("Hosted"), own = localApp("Own");
    Window w({hosted, own}, hosted.id());
    w.productsAnswer = {product("Pro")};
    MainViewModel& model = w.open();
    // Opening the model is enough to store the selection; nobody has chosen an app yet.
    EXPECT_EQ(w.storage->getSelectedAppId(), hosted.id());
    ASSERT_EQ(w.licensing.size(), 1u);
    EXPECT_TRUE(model.products().empty()); // until the fetch has come back
    settle();
    EXPECT_EQ(w.licensing[0]->fetches, 1);
    ASSERT_EQ(model.products().size(), 1u);
    EXPECT_EQ(model.products()[0].name, "Pro");

    // A refresh that replaces the record with a new one of the same id changes nothing.
    App refreshed = hosted;
    refreshed.server()->name = "Hosted 2";
    w.state.setNavigationItem(NavigationItem{NavigationItem::Analytics{}});
    // Cleared without the model's knowledge: if the refresh below made the model store the
    // selection again, the id would be back.
    w.storage->setSelectedAppId(std::nullopt);
    w.state.setApps({refreshed, own});
    EXPECT_EQ(w.licensing.size(), 1u);
    EXPECT_EQ(w.storage->getSelectedAppId(), std::nullopt); // not stored again
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::Analytics{}});

    // Another app: General, no controller, no products.
    model.selectApp(own);
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::GeneralSettings{}});
    EXPECT_EQ(model.licensingController(), nullptr);
    EXPECT_TRUE(model.products().empty());
    EXPECT_EQ(w.storage->getSelectedAppId(), own.id());

    // Choosing the app already selected keeps the destination.
    model.navigate(NavigationItem{NavigationItem::Dmg{}});
    model.selectApp(own);
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::Dmg{}});

    // Clearing the selection (the app was deleted) clears the destination and the stored id.
    w.state.setApps({hosted});
    // `own` is selected but missing from the new list, so the selection ends even though another
    // app remains; the model does not move on to `hosted`.
    EXPECT_EQ(w.state.navigationItem(), std::nullopt);
    EXPECT_EQ(w.storage->getSelectedAppId(), std::nullopt);
    EXPECT_EQ(model.page().kind, DetailPage::Kind::emptyState);
}

TEST(MainView, AProductListOfAReplacedControllerIsNeverShown) {
    App first = serverApp("First"), second = serverApp("Second");
    Window w({first, second}, first.id());
    w.productsAnswer = {product("Old")};
    MainViewModel& model = w.open();
    w.productsAnswer = {product("New")};
    // The first controller's fetch may be running, or done with its result not yet delivered.
    // settle() lets both fetches arrive, and the late "Old" list must not replace "New".
    model.selectApp(second);
    settle();
    ASSERT_EQ(w.licensing.size(), 2u);
    ASSERT_EQ(model.products().size(), 1u);
    EXPECT_EQ(model.products()[0].name, "New");
}

TEST(MainView, AppearingRefreshesAndDropsTheFailure) {
    Window w;
    w.open().appeared();
    EXPECT_THAT(w.delegate->calls, ElementsAre("refresh"));
    w.delegate->finish(failure("offline"));
    // The failure went to the refresh's callback, and the model does not pass it on to the shared
    // state.
    EXPECT_EQ(w.state.error(), nullptr);
}

TEST(MainView, SavingAnAppHandsBackTheAnswerOnceStoredAndThenRefreshes) {
    App hosted = serverApp();
    Window w({hosted}, hosted.id());
    MainViewModel& model = w.open();
    std::vector<Outcome<App>> replies;
    model.saveApp(hosted, [&](Outcome<App> outcome) { replies.push_back(outcome); });
    ServerApp answer = *hosted.server();
    // Makes the answer differ from the app that was saved, so the reply can match it only if the
    // answer itself is handed back and not the input.
    answer.customDomain = "updates.example.com";
    w.delegate->pendingServer[0]({answer, nullptr});
    // The refresh has been asked for but not answered; the reply below is checked while it is
    // still pending.
    EXPECT_THAT(w.delegate->calls, ElementsAre("updateServerApp", "refresh"));
    // The page hears at once: a slow list, or one that fails, does not hold the answer.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].error, nullptr);
    EXPECT_EQ(replies[0].value, App(answer));
    w.delegate->finish(failure("refresh failed"));
    EXPECT_EQ(replies.size(), 1u);

    // A failed update goes back to the page and refreshes nothing.
    model.saveApp(hosted, [&](Outcome<App> outcome) { replies.push_back(outcome); });
    w.delegate->pendingServer[1]({std::nullopt, failure("403")});
    // The three calls are updateServerApp, refresh and the second updateServerApp; a refresh after
    // the failure would make four.
    EXPECT_EQ(w.delegate->calls.size(), 3u);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_NE(replies[1].error, nullptr);
}

TEST(MainView, WithTheOwnerGoneSavesEchoAndOnlyTheReleaseDeleteMoves) {
    App own = localApp("Own", {release(1)});
    Window w({own}, own.id());
    MainViewModel& model = w.open();
    // The model must not keep the delegate alive: with this last owner gone, its calls find nobody
    // to do the work.
    w.delegate.reset();
    w.state.setNavigationItem(NavigationItem{NavigationItem::ReleasePage{own.releases()[0], own.releases()}});

    LocalApp edited = *own.local();
    edited.name = "Edited";
    std::optional<Outcome<LocalApp>> saved;
    model.changeLocalApp(
        edited.id, [](LocalApp& app) { app.name = "Edited"; },
        [&](Outcome<LocalApp> outcome) { saved = outcome; });
    // The model applied the change itself and replied with the result. The recording delegate
    // would have replied without a value, so this also shows that it was not asked.
    ASSERT_TRUE(saved && saved->value);
    EXPECT_EQ(saved->value->name, "Edited");

    Release changed = own.releases()[0];
    changed.title = "Changed";
    std::optional<Outcome<Release>> savedRelease;
    model.saveRelease(own.releases()[0], changed, own,
                      [&](Outcome<Release> outcome) { savedRelease = outcome; });
    EXPECT_EQ(savedRelease->value, changed);

    int deletes = 0;
    // With no delegate the callback still runs, but nothing is removed: the app stays in the list.
    model.deleteApp(own, [&](std::exception_ptr) { ++deletes; });
    EXPECT_EQ(w.state.apps().size(), 1u);
    model.deleteRelease(own.releases()[0], own, [&](std::exception_ptr) { ++deletes; });
    // Both callbacks ran inside the calls, as no events have been processed in between.
    EXPECT_EQ(deletes, 2);
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::GeneralSettings{}});
    model.appeared(); // no owner, no refresh, no crash
}

TEST(MainView, DeletingAReleaseMovesToGeneralOnlyOnSuccess) {
    App own = localApp("Own", {release(1)});
    Window w({own}, own.id());
    MainViewModel& model = w.open();
    // The destination holds the release and the app's release list, and is compared as a whole;
    // after the failed delete it must be equal to this one.
    const NavigationItem page{NavigationItem::ReleasePage{own.releases()[0], own.releases()}};
    w.state.setNavigationItem(page);
    std::vector<std::exception_ptr> results;
    model.deleteRelease(own.releases()[0], own, [&](std::exception_ptr e) { results.push_back(e); });
    // The destination is checked only after the answer, because the move depends on how the delete
    // ended.
    w.delegate->finish(failure("S3 delete failed"));
    EXPECT_EQ(w.state.navigationItem(), page);
    model.deleteRelease(own.releases()[0], own, [&](std::exception_ptr e) { results.push_back(e); });
    w.delegate->finish();
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::GeneralSettings{}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
    // No refresh of the main window's own follows a delete.
    EXPECT_THAT(w.delegate->calls, ElementsAre("deleteRelease", "deleteRelease"));
}

TEST(MainView, SheetsAndWindowsFollowTheirActions) {
    App hosted = serverApp();
    Window w({hosted}, hosted.id());
    MainViewModel& model = w.open();
    // The fetch started by open() reads the controller's prepared answer on a pool thread, so it
    // must be over before the test changes that answer below.
    settle();

    model.newApp();
    model.openLicenses(*hosted.server());
    ASSERT_EQ(w.windows.size(), 2u);
    EXPECT_EQ(w.windows[0], std::make_pair(QString("onboarding"), std::optional<Uuid>()));
    EXPECT_EQ(w.windows[1], std::make_pair(QString("licenses"), std::optional<Uuid>(hosted.id())));

    model.newProduct();
    EXPECT_TRUE(model.isCreateProductSheetPresented());
    Product created = product("Created");
    w.licensing[0]->answer({created});
    w.licensing[0]->fetchProducts(); // what the sheet's own call did
    // Opens the new product's page by itself; closing the sheet afterwards must leave that
    // destination alone.
    model.productCreated(created);
    model.setCreateProductSheetPresented(false);
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::ProductPage{created}});
    EXPECT_EQ(model.page(), (DetailPage{DetailPage::Kind::product, created.id}));
    EXPECT_EQ(model.products().size(), 1u);
    // The product a licence would be issued for is the one whose page is open; once the page is
    // left, below, there is none.
    EXPECT_EQ(model.issueLicenseProduct(), created);

    model.productDeleted();
    EXPECT_EQ(w.state.navigationItem(), NavigationItem{NavigationItem::Licenses{}});
    EXPECT_EQ(model.issueLicenseProduct(), std::nullopt);
}

TEST(MainView, APublishedReleaseOpensOnItsOwnApp) {
    Release published = release(8);
    App x = localApp("X", {release(7), published});
    App y = serverApp("Y");
    // The window starts on Y, so that the published release belongs to an app that is not
    // selected.
    Window w({x, y}, y.id());
    MainViewModel& model = w.open();
    w.state.setNavigationItem(NavigationItem{NavigationItem::Sparkle{}});

    // Has to change both the selection and the destination. Choosing another app leads to General,
    // as the first test checks, yet here the release page must be what remains.
    showPublishedRelease(w.state, x, published);
    EXPECT_EQ(model.selectedApp(), x);
    EXPECT_EQ(w.state.navigationItem(),
              (NavigationItem{NavigationItem::ReleasePage{published, x.releases()}}));
    EXPECT_EQ(model.page(), (DetailPage{DetailPage::Kind::release, published.id}));

    // The page built now acts on X, even once another app is chosen while its save is pending.
    MainViewModel::ReleaseActions page = model.releaseActions();
    model.selectApp(y);
    page.onSave(published, published, [](Outcome<Release>) {}, {});
    EXPECT_EQ(w.delegate->releaseApp, x);
    page.onDelete(published, [](std::exception_ptr) {}, {});
    EXPECT_EQ(w.delegate->releaseApp, x);
    EXPECT_THAT(w.delegate->calls, ElementsAre("updateRelease", "deleteRelease"));
}

TEST(MainView, TheLicensesActionKeepsTheAppOfItsPage) {
    App first = serverApp("First"), second = serverApp("Second");
    Window w({first, second}, first.id());
    MainViewModel& model = w.open();
    // The action is made for `first` and called after `second` was chosen, as a button of an older
    // page might be.
    std::function<void()> openLicenses = model.openLicensesAction();
    model.selectApp(second);
    openLicenses();
    ASSERT_EQ(w.windows.size(), 1u);
    EXPECT_EQ(w.windows[0].second, first.id());
}

} // namespace
