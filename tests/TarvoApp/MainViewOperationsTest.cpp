#include "ControllerFakes.hpp"

#include "Platform/Json.hpp"
#include "Platform/Url.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/FakeService.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The controller over the fake service behind the real client, with scripted self-hosted apps.
struct Hosted {
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    ManualDispatcher dispatcher;
    std::shared_ptr<MockStorageController> settings = std::make_shared<MockStorageController>();
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    std::shared_ptr<ScriptedRepository<LocalApp>> local = std::make_shared<ScriptedRepository<LocalApp>>();
    std::unique_ptr<AppController> controller;

    Hosted() {
        auto token = std::make_shared<FixedToken>();
        token->token = account.token;
        AppServices services;
        services.keyChain = keyChain;
        services.storageController = settings;
        services.apiClient = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
        services.localAppRepository = local;
        services.serverAppRepository =
            std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
        controller = std::make_unique<AppController>(services, dispatcher);
    }
    APIClient& client() { return *controller->services().apiClient; }
};

} // namespace

TEST(MainViewOperations, DeletingTheSelectedAppClearsTheSelectionAndRefreshes) {
    Hosted h;
    LocalApp doomed = LocalApp::mock();
    doomed.id = Uuid::random();
    h.local->apps = {doomed};
    h.controller->refresh();
    h.dispatcher.drain();
    ASSERT_EQ(h.controller->appState().apps().size(), 1u);
    h.controller->appState().setSelectedAppID(doomed.id);

    std::exception_ptr outcome = std::make_exception_ptr(1);
    h.controller->deleteApp(App(doomed), [&](std::exception_ptr error) { outcome = error; });
    h.dispatcher.drain();
    EXPECT_FALSE(outcome);
    EXPECT_EQ(h.local->removals, 1);
    EXPECT_FALSE(h.controller->appState().selectedAppID());
    EXPECT_TRUE(h.controller->appState().apps().empty());
}

TEST(MainViewOperations, ASelfHostedAppWithoutCredentialsFailsBeforeAnythingIsDeleted) {
    Hosted h;
    LocalApp app = LocalApp::mock();
    Release release;
    release.id = Uuid::random();
    std::exception_ptr outcome;
    h.controller->deleteRelease(release, App(app), [&](std::exception_ptr error) { outcome = error; });
    // The keychain is read on the worker, where its refusal ends the delete before any request.
    EXPECT_FALSE(outcome);
    h.dispatcher.drain();
    EXPECT_TRUE(outcome);
    EXPECT_EQ(h.dispatcher.pending(), 0u);
}

TEST(MainViewOperations, UpdatesReplyWithWhatTheServiceReturnedAndNeverSendTheUpdateKey) {
    Hosted h;
    const Json seeded = h.service.addApp(h.account.id, "Demo", "com.example.demo");
    ServerApp app = toServerApp(AppResponse::fromJson(seeded));
    ReleaseResponse created = h.client().createRelease({.title = "1.0",
                                                        .bundleVersion = 7,
                                                        .bundleVersionString = "1.0",
                                                        .releaseNotes = "",
                                                        .minimumSystemVersion = "13.0",
                                                        .fileSize = 10,
                                                        .signature = "c2ln",
                                                        .isPublished = false,
                                                        .isPhasedRollout = false,
                                                        .isCritical = false,
                                                        .appID = app.id});
    h.controller->refresh();
    h.dispatcher.drain();

    Release changed = toRelease(created);
    changed.isPublished = true;
    changed.title = "1.0 final";
    Outcome<Release> updated;
    h.controller->updateRelease(changed, App(app), [&](Outcome<Release> outcome) { updated = outcome; });
    h.dispatcher.drain();
    ASSERT_FALSE(updated.error);
    ASSERT_TRUE(updated.value);
    EXPECT_TRUE(updated.value->isPublished);
    EXPECT_TRUE(updated.value->updatedAt); // the service's record, not the one passed in
    // The reload behind it shows the change in the list.
    ASSERT_EQ(h.controller->appState().apps().size(), 1u);
    EXPECT_EQ(h.controller->appState().apps()[0].releases().at(0).title, "1.0 final");

    ServerApp settings = app;
    settings.edDSAPublicKey = "a key that must not travel";
    settings.customDomain = "updates.example.com";
    Outcome<ServerApp> answer;
    h.controller->updateServerApp(settings, [&](Outcome<ServerApp> outcome) { answer = outcome; });
    h.dispatcher.drain();
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->customDomain, std::optional<std::string>("updates.example.com"));
    EXPECT_EQ(answer.value->edDSAPublicKey, app.edDSAPublicKey);
    const auto requests = h.service.requests();
    const auto& sent = requests.back();
    EXPECT_EQ(sent.path, "/v1/apps/" + app.id.toString());
    EXPECT_FALSE(Json::parse(sent.body).contains("edDSAPublicKey"));
}
