#include "ControllerFakes.hpp"
#include "MainViewFixtures.hpp"

#include "Settings/S3/S3SettingsModel.hpp"
#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include <deque>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// Stores self-hosted apps as asked and answers every call at once, or, with `answerLater`, each
/// save of a self-hosted app when the test says so.
class StoringDelegate final : public MainViewDelegate {
public:
    /// The stored self-hosted apps.
    std::vector<LocalApp> apps;
    std::vector<LocalApp> saved;
    bool answerLater = false;
    std::deque<std::function<void()>> unanswered;
    /// Answers the saves in order, also those that the answers start.
    void answerAll() {
        while (!unanswered.empty()) {
            auto answer = std::move(unanswered.front());
            unanswered.pop_front();
            answer();
        }
    }
    void deleteApp(const App&, Done done) override { done(nullptr); }
    void deleteRelease(const Release&, const App&, Done done, LockWait) override { done(nullptr); }
    void refresh(Done done) override { done(nullptr); }
    void changeLocalApp(const Uuid& id, std::function<void(LocalApp&)> edit, Reply<LocalApp> reply) override {
        auto stored =
            std::find_if(apps.begin(), apps.end(), [&](const LocalApp& app) { return app.id == id; });
        ASSERT_NE(stored, apps.end());
        edit(*stored);
        const LocalApp app = *stored;
        saved.push_back(app);
        if (answerLater)
            unanswered.push_back([app, reply] { reply({app, nullptr}); });
        else
            reply({app, nullptr});
    }
    void updateRelease(const Release& read, const ReleaseEdit& edit, const App&, Reply<Release> reply,
                       LockWait) override {
        reply({edit.appliedTo(read), nullptr});
    }
    void updateServerApp(const ServerApp& app, Reply<ServerApp> reply) override { reply({app, nullptr}); }
};

/// The main window on the storage page of one self-hosted app.
struct StoragePage {
    LocalApp own = *localApp("Own").local();
    AppState state;
    std::shared_ptr<StoringDelegate> delegate = std::make_shared<StoringDelegate>();
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    RecordingClipboard clipboard;
    std::unique_ptr<MainView> view;

    StoragePage() {
        application();
        // A closed port on this computer: the page's bucket check fails fast and stays local.
        own.storage.s3.endpoint = Url::parse("http://127.0.0.1:9");
        state.setApps({App(own)});
        delegate->apps = {own};
        state.setSelectedAppID(own.id);
        state.setNavigationItem(NavigationItem{NavigationItem::LocalSettings{own}});
        view = std::make_unique<MainView>(
            MainViewModel::Inputs{.appState = state, .keyChain = keyChain, .delegate = delegate}, clipboard);
        view->resize(900, 700);
        view->show();
    }
    ~StoragePage() {
        view.reset();
        // The page's bucket check runs on its own pool; it ends before the test's objects go.
        S3SettingsModel::checkPool()->waitForDone();
    }
    void openSparkle() {
        state.setNavigationItem(NavigationItem{NavigationItem::Sparkle{}});
        view->update();
    }
};

TEST(SettingsPages, TheMainWindowShowsTheStoragePageAndSavesItsEditsAndTheSparklePage) {
    StoragePage page;
    auto& [own, state, delegate, keyChain, clipboard, view] = page;
    auto* storage = view->page()->findChild<QLineEdit*>("bucket");
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(delegate->saved.empty());
    Q_EMIT storage->textEdited("nightly-builds");
    ASSERT_EQ(delegate->saved.size(), 1u);
    EXPECT_EQ(delegate->saved[0].storage.s3.bucket, "nightly-builds");
    EXPECT_EQ(delegate->saved[0].id, own.id);

    page.openSparkle();
    EXPECT_EQ(view->page()->objectName(), "page.sparkle");
    EXPECT_NE(view->page()->findChild<QWidget*>("signingKeyBox"), nullptr);
}

TEST(SettingsPages, EditsTypedWhileASaveRunsAreSavedAfterThePageIsLeft) {
    StoragePage page;
    page.delegate->answerLater = true;
    auto* region = page.view->page()->findChild<QLineEdit*>("region");
    ASSERT_NE(region, nullptr);
    region->setFocus();
    QTest::keyClicks(region, "abc"); // "us-east-1" becomes "us-east-1abc", one save per keystroke
    ASSERT_EQ(page.delegate->saved.size(), 1u);
    EXPECT_EQ(page.delegate->saved[0].storage.s3.region, "us-east-1a");

    page.openSparkle(); // at once, while the first save runs
    ASSERT_EQ(page.view->page()->objectName(), "page.sparkle");
    page.delegate->answerAll();
    ASSERT_EQ(page.delegate->saved.size(), 2u);
    EXPECT_EQ(page.delegate->saved.back().storage.s3.region, "us-east-1abc");
}

} // namespace
