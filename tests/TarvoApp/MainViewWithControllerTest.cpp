/*
 * Runs a main view model against a real app controller, with test doubles for settings, key chain,
 * sign-in and repositories. The test drains the dispatcher by hand, which separates the state at
 * construction from the state after a refresh or a deletion. Controller and model share one
 * settings object, so a deletion can be checked in storage as well as in the window.
 */
#include "ControllerFakes.hpp"
#include "MainViewFixtures.hpp"

#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

TEST(MainViewWithController, OpensOnTheRestoredAppAndFallsBackToNothingOnceItIsDeleted) {
    application();
    ManualDispatcher dispatcher;
    auto settings = std::make_shared<MockStorageController>();
    auto local = std::make_shared<ScriptedRepository<LocalApp>>();
    auto server = std::make_shared<ScriptedRepository<ServerApp>>();
    App own = localApp("Own");
    App hosted = serverApp("Hosted");
    local->apps = {*own.local()};
    server->apps = {*hosted.server()};
    settings->setCachedApps({own, hosted});
    // Stored before the controller and model exist, because the selection is checked before the
    // dispatcher is first drained.
    settings->setSelectedAppId(own.id());

    AppServices services;
    services.keyChain = std::make_shared<MemoryKeyChain>();
    services.storageController = settings;
    services.apiClient = std::make_shared<APIClient>(*Url::parse("http://127.0.0.1:9"), nullptr);
    services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
    services.localAppRepository = local;
    services.serverAppRepository = server;
    auto controller = std::make_shared<AppController>(services, dispatcher);

    // State and delegate come from the same controller, so a deletion made through the delegate
    // shows in the state the model reads.
    MainViewModel model(MainViewModel::Inputs{.appState = controller->appState(),
                                              .analyticsControllerFactory = {},
                                              .licensingControllerFactory = {},
                                              .storageController = settings,
                                              .keyChain = services.keyChain,
                                              .delegate = controller,
                                              .onNewRelease = {},
                                              .openWindow = {}});
    // The restored selection is the window's from the start; no page is chosen yet.
    EXPECT_EQ(model.selectedApp()->id(), own.id());
    EXPECT_EQ(model.page().kind, DetailPage::Kind::noDestination);

    model.appeared();
    dispatcher.drain();
    EXPECT_EQ(local->lists, 1);
    EXPECT_EQ(model.appState().navigationItem(), std::nullopt); // a refreshed copy changes nothing

    // A page is chosen first; otherwise the navigation item would already be empty and the check
    // after the deletion would prove nothing.
    model.navigate(NavigationItem{NavigationItem::Dmg{}});
    bool deleted = false;
    // A null exception pointer means success, so the flag stays false on an error or if the
    // callback never runs.
    model.deleteApp(*model.selectedApp(), [&](std::exception_ptr error) { deleted = !error; });
    dispatcher.drain();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(model.selectedApp(), std::nullopt);
    EXPECT_EQ(model.appState().navigationItem(), std::nullopt);
    EXPECT_EQ(settings->getSelectedAppId(), std::nullopt);
    // With no app selected the page is emptyState, not noDestination, although the hosted app is
    // still listed.
    EXPECT_EQ(model.page().kind, DetailPage::Kind::emptyState);
    ASSERT_EQ(model.appState().apps().size(), 1u);
    EXPECT_EQ(model.appState().apps()[0].id(), hosted.id());
}

} // namespace
