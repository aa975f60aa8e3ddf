/*
 * Runs the controller's operations behind the main window against a fake service: deleting apps
 * and releases, and updating them. Requests leave the AppController through the real API client
 * and pass a proxy, while self-hosted apps come from a scripted repository. The work waits in a
 * manual dispatcher until drain() is called, so a callback's result is read after that. The tests
 * compare three things: what the callback was told, what the app state lists and what the service
 * holds.
 */
#include "ControllerFakes.hpp"

#include "Platform/Json.hpp"
#include "Platform/Url.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/App/ObservableObject.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/FakeService.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The controller over the fake service behind the real client (through a proxy that can fail
/// requests on the way), with scripted self-hosted apps.
struct Hosted {
    // The order of the members matters: the proxy is built from the service's address and the
    // account is made on the service. The controller comes last and so goes first, before the
    // dispatcher and the service it uses.
    FakeService service;
    ForwardingProxy proxy{service.baseUrl()};
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    ManualDispatcher dispatcher;
    std::shared_ptr<MockStorageController> settings = std::make_shared<MockStorageController>();
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    std::shared_ptr<ScriptedRepository<LocalApp>> local = std::make_shared<ScriptedRepository<LocalApp>>();
    std::unique_ptr<AppController> controller;

    Hosted() {
        auto token = std::make_shared<FixedToken>();
        // Requests are made as the account's user through this token; the auth controller's own
        // state stays unauthenticated.
        token->token = account.token;
        AppServices services;
        services.keyChain = keyChain;
        services.storageController = settings;
        // Aimed at the proxy and not at the service, so that a test can break single requests on
        // the way.
        services.apiClient = std::make_shared<APIClient>(*Url::parse(proxy.baseUrl()), token);
        services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
        services.localAppRepository = local;
        services.serverAppRepository =
            std::make_shared<ServerAppRepository>(services.apiClient, IconPNGWriter{});
        controller = std::make_unique<AppController>(services, dispatcher);
    }
    // The controller's own client. Calls made on it skip the controller's queue and return their
    // answer directly, but still pass the proxy.
    APIClient& client() { return *controller->services().apiClient; }
};

} // namespace

TEST(MainViewOperations, DeletingTheSelectedAppClearsTheSelectionAndRefreshes) {
    Hosted h;
    LocalApp doomed = LocalApp::mock();
    doomed.id = Uuid::random();
    h.local->apps = {doomed};
    // Loads the repository's app into the state; until the queue is drained the list does not have
    // it.
    h.controller->refresh();
    h.dispatcher.drain();
    ASSERT_EQ(h.controller->appState().apps().size(), 1u);
    h.controller->appState().setSelectedAppID(doomed.id);

    // Starts as an error, so the check for success below also fails if the callback never runs.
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
    // Starts empty, the other way round from the test above: here the callback has to bring an
    // error.
    std::exception_ptr outcome;
    h.controller->deleteRelease(release, App(app), [&](std::exception_ptr error) { outcome = error; }, {});
    // The keychain is read on the worker, where its refusal ends the delete before any request.
    EXPECT_FALSE(outcome);
    h.dispatcher.drain();
    EXPECT_TRUE(outcome);
    // Nothing is left in the queue, so the failed delete has started no further work.
    EXPECT_EQ(h.dispatcher.pending(), 0u);
}

TEST(MainViewOperations, UpdatesReplyWithWhatTheServiceReturnedAndNeverSendTheUpdateKey) {
    Hosted h;
    const Json seeded = h.service.addApp(h.account.id, "Demo", "com.example.demo");
    ServerApp app = toServerApp(AppResponse::fromJson(seeded));
    // Made directly on the service, before the refresh, so the controller's first list already
    // contains it.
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

    Outcome<Release> updated;
    // Names only the two fields to change; the release passed first tells which record they belong
    // to.
    h.controller->updateRelease(toRelease(created), {.releaseNotes = "Final", .isPublished = true}, App(app),
                                [&](Outcome<Release> outcome) { updated = outcome; }, {});
    h.dispatcher.drain();
    ASSERT_FALSE(updated.error);
    ASSERT_TRUE(updated.value);
    EXPECT_TRUE(updated.value->isPublished);
    EXPECT_TRUE(updated.value->updatedAt); // the service's record, not the one passed in
    // The reload behind it shows the change in the list.
    ASSERT_EQ(h.controller->appState().apps().size(), 1u);
    EXPECT_EQ(h.controller->appState().apps()[0].releases().at(0).releaseNotes, "Final");

    ServerApp settings = app;
    // Set on the app handed in, so that the key would show up in the request body if the whole
    // record were sent.
    settings.edDSAPublicKey = "a key that must not travel";
    settings.customDomain = "updates.example.com";
    Outcome<ServerApp> answer;
    h.controller->updateServerApp(settings, [&](Outcome<ServerApp> outcome) { answer = outcome; });
    h.dispatcher.drain();
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->customDomain, std::optional<std::string>("updates.example.com"));
    // The key is the one the service answered with, not the one passed in: the reply is no echo of
    // `settings`.
    EXPECT_EQ(answer.value->edDSAPublicKey, app.edDSAPublicKey);
    const auto requests = h.service.requests();
    // The update is the last request in the log, so the controller does not reload after it; the
    // main window's model asks for that refresh itself. `requests` is a local copy, which keeps
    // this reference valid.
    const auto& sent = requests.back();
    EXPECT_EQ(sent.path, "/v1/apps/" + app.id.toString());
    EXPECT_FALSE(Json::parse(sent.body).contains("edDSAPublicKey"));
}

TEST(MainViewOperations, AReleaseSaveSendsOnlyTheEditSoAChangeMadeSinceTheReadStays) {
    Hosted h;
    const Json seeded = h.service.addApp(h.account.id, "Demo", "com.example.demo");
    const ServerApp app = toServerApp(AppResponse::fromJson(seeded));
    const std::string id = h.service.addRelease(app.id.toString(), {{"releaseNotes", "Old"}})["id"];
    h.controller->refresh();
    h.dispatcher.drain();
    // A copy, so it keeps the release as the page read it while the service's record moves on.
    const Release read = h.controller->appState().apps().at(0).releases().at(0);
    // Another program marks the release critical after the page read it.
    h.client().updateRelease({.id = read.id, .isCritical = true});

    Release edited = read;
    edited.releaseNotes = "New";
    Outcome<Release> saved;
    // between() compares the two records, and only the release notes differ. Sending `edited`
    // whole would also send the isCritical read earlier and undo the other program's change.
    h.controller->updateRelease(read, ReleaseEdit::between(read, edited), App(app),
                                [&](Outcome<Release> outcome) { saved = outcome; }, {});
    h.dispatcher.drain();
    ASSERT_FALSE(saved.error) << errorMessage(saved.error);
    // Read from the service itself, since the list in the app state could hide what was really
    // stored.
    EXPECT_EQ((*h.service.release(id))["releaseNotes"], "New");
    EXPECT_TRUE((*h.service.release(id))["isCritical"].get<bool>()) << "the other change stays";
}

TEST(MainViewOperations, AReleaseChangeWhoseAnswerWasLostIsSettledByReadingTheReleasesBack) {
    using Fault = ForwardingProxy::Fault;
    // What the callback must report: done is no error, failed is an error with the service
    // unchanged, and unknown is an error although the change was in fact made.
    enum class Told { done, failed, unknown };
    struct Case {
        const char* name;
        bool isDelete;
        Fault fault;
        bool listFails;
        Told told;
    };
    // The faults differ in whether the request gets through. With the cut and the 500 the service
    // makes the change and the answer is lost; the 503 is given before forwarding, so nothing
    // changes.
    const Fault cut{.kind = Fault::Kind::cut};
    const Fault after500{.kind = Fault::Kind::status, .status = 500};
    const Fault before503{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503};
    // With the list readable, a lost answer is settled either way. With the list failing too, the
    // controller cannot know, and must say so and not guess.
    const std::vector<Case> cases = {
        {"update, answer cut", false, cut, false, Told::done},
        {"update, 500 after it landed", false, after500, false, Told::done},
        {"update, 503 before", false, before503, false, Told::failed},
        {"update, answer cut, list fails", false, cut, true, Told::unknown},
        {"delete, answer cut", true, cut, false, Told::done},
        {"delete, 503 before", true, before503, false, Told::failed},
        {"delete, answer cut, list fails", true, cut, true, Told::unknown},
    };
    Hosted h;
    const Json seeded = h.service.addApp(h.account.id, "Demo", "com.example.demo");
    const ServerApp app = toServerApp(AppResponse::fromJson(seeded));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new release for each case, so that what an earlier case published, changed or deleted
        // has no effect on this one.
        const std::string id =
            h.service.addRelease(app.id.toString(), {{"bundleVersionString", "3.1"}})["id"];
        h.controller->refresh();
        h.dispatcher.drain();
        std::optional<Release> read;
        // Releases of earlier cases may still be listed, so this one is found by its id and not by
        // its position.
        for (const Release& release : h.controller->appState().apps().at(0).releases())
            if (release.id.toString() == id)
                read = release;
        ASSERT_TRUE(read);
        // Set after the refresh and limited to this release's path, so the fault meets the
        // operation under test.
        h.proxy.fail(c.isDelete ? "DELETE" : "POST", "/v1/releases/" + id, c.fault);
        // Breaks the reading back as well. It too is set after the refresh, which has to succeed
        // for the release to be found.
        if (c.listFails)
            h.proxy.fail("GET", "/v1/users/apps",
                         Fault{.kind = Fault::Kind::status, .afterForwarding = false});
        // Starts as an error, so a callback that never runs cannot pass for the done cases.
        std::exception_ptr error = std::make_exception_ptr(1);
        if (c.isDelete)
            h.controller->deleteRelease(*read, App(app), [&](std::exception_ptr outcome) { error = outcome; },
                                        {});
        else
            h.controller->updateRelease(*read, {.isPublished = false}, App(app),
                                        [&](Outcome<Release> outcome) {
                                            error = outcome.error;
                                            // A value comes with a settled update only; then it
                                            // must carry the change, not the release as it was
                                            // read.
                                            if (outcome.value) {
                                                EXPECT_FALSE(outcome.value->isPublished);
                                            }
                                        },
                                        {});
        h.dispatcher.drain();
        // Asks the service what really happened: a delete has landed if the release is gone, an
        // update if it is no longer published.
        const bool landed =
            c.isDelete ? !h.service.release(id) : !(*h.service.release(id))["isPublished"].get<bool>();
        // For "update, answer cut" the change landed and no error is told. For "update, 503
        // before" it did not land and there is an error. For "update, answer cut, list fails" it
        // landed and there is still an error.
        EXPECT_EQ(landed, c.told != Told::failed);
        EXPECT_EQ(!error, c.told == Told::done) << errorMessage(error);
        if (c.told == Told::unknown) {
            // The message names the release by the version string given above, so the user knows
            // which one to look at.
            EXPECT_THAT(errorMessage(error), testing::HasSubstr("release 3.1 got no answer"));
            EXPECT_THAT(errorMessage(error), testing::HasSubstr("may or may not have been made. Refresh"));
        }
    }
}
