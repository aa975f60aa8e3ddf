#include "ControllerFakes.hpp"
#include "MainViewFixtures.hpp"

#include "TarvoApp/MainView/MainView.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// Stores self-hosted apps as asked and answers every call at once.
class StoringDelegate final : public MainViewDelegate {
public:
    std::vector<LocalApp> saved;
    void deleteApp(const App&, Done done) override { done(nullptr); }
    void deleteRelease(const Release&, const App&, Done done) override { done(nullptr); }
    void refresh(Done done) override { done(nullptr); }
    void updateLocalApp(const LocalApp& app, Reply<LocalApp> reply) override {
        saved.push_back(app);
        reply({app, nullptr});
    }
    void updateRelease(const Release& release, const App&, Reply<Release> reply) override {
        reply({release, nullptr});
    }
    void updateServerApp(const ServerApp& app, Reply<ServerApp> reply) override { reply({app, nullptr}); }
};

TEST(SettingsPages, TheMainWindowShowsTheStoragePageAndSavesItsEditsAndTheSparklePage) {
    application();
    LocalApp own = *localApp("Own").local();
    // A closed port on this computer: the page's bucket check fails fast and stays local.
    own.storage.s3.endpoint = Url::parse("http://127.0.0.1:9");
    AppState state;
    state.setApps({App(own)});
    state.setSelectedAppID(own.id);
    state.setNavigationItem(NavigationItem{NavigationItem::LocalSettings{own}});
    auto delegate = std::make_shared<StoringDelegate>();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    RecordingClipboard clipboard;
    MainView view(MainViewModel::Inputs{.appState = state, .keyChain = keyChain, .delegate = delegate},
                  clipboard);
    view.resize(900, 700);
    view.show();

    auto* storage = view.page()->findChild<QLineEdit*>("bucket");
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(delegate->saved.empty());
    Q_EMIT storage->textEdited("nightly-builds");
    ASSERT_EQ(delegate->saved.size(), 1u);
    EXPECT_EQ(delegate->saved[0].storage.s3.bucket, "nightly-builds");
    EXPECT_EQ(delegate->saved[0].id, own.id);

    state.setNavigationItem(NavigationItem{NavigationItem::Sparkle{}});
    view.update();
    EXPECT_EQ(view.page()->objectName(), "page.sparkle");
    EXPECT_NE(view.page()->findChild<QWidget*>("signingKeyBox"), nullptr);
}

} // namespace
