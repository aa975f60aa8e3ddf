/*
 * Checks that the release page tells the user when a save or delete waits for another holder of
 * the appcast lock, and that the write still goes through afterwards. A desk object uploads two
 * builds to a self-hosted store, puts the application controller and main view model on top of
 * fakes, and builds pages from the model's own save and delete actions. The test starts each
 * action while the lock is held, lets go, and reads the notice from the widgets and the outcome
 * from the stored feed.
 */
#include "AppcastLockHolder.hpp"
#include "ControllerFakes.hpp"

#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoApp/Controller/Dispatcher.hpp"
#include "TarvoApp/MainView/MainViewModel.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/SelfHostedStorage.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/TempDir.hpp"

#include <QLabel>

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The main window's logic over the real application controller, for a self-hosted app whose
/// bucket holds builds 44 and 45.
struct SelfHostedDesk {
    SelfHostedStorage s3;
    TempDir dir;
    QtDispatcher dispatcher;
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    std::shared_ptr<MockStorageController> settings = std::make_shared<MockStorageController>();
    std::shared_ptr<ScriptedRepository<LocalApp>> local = std::make_shared<ScriptedRepository<LocalApp>>();
    std::shared_ptr<AppController> controller;
    std::unique_ptr<MainViewModel> model;
    RecordingClipboard clipboard;

    SelfHostedDesk() {
        application();
        AppcastReleaseUploader uploader(s3.app, s3.storage, s3.configuration.publicBaseURL, true);
        // Both rounds use the file name Demo.zip with different content: build 44 is version 1.2
        // with the text "package 1.2", build 45 is 1.3 with "package 1.3".
        for (const auto& [build, version] : {std::pair{44, "1.2"}, std::pair{45, "1.3"}})
            uploader.upload(dir.write("Demo.zip", std::string("package ") + version),
                            demoBundle(dir.path(), build, version), "c2ln", {.releaseNotes = "Notes"});
        keyChain->setS3Credentials(demoCredentials(), "com.example.Demo");
        local->apps = {*s3.app.local()};
        local->fetched.emplace("com.example.Demo", *s3.app.local());
        AppServices services;
        services.keyChain = keyChain;
        services.storageController = settings;
        services.apiClient = std::make_shared<APIClient>(*Url::parse("http://127.0.0.1:9"), nullptr);
        services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
        services.localAppRepository = local;
        services.serverAppRepository = std::make_shared<ScriptedRepository<ServerApp>>();
        controller = std::make_shared<AppController>(services, dispatcher);
        model = std::make_unique<MainViewModel>(MainViewModel::Inputs{.appState = controller->appState(),
                                                                      .analyticsControllerFactory = {},
                                                                      .licensingControllerFactory = {},
                                                                      .storageController = settings,
                                                                      .keyChain = keyChain,
                                                                      .delegate = controller,
                                                                      .onNewRelease = {},
                                                                      .openWindow = {}});
        // The refresh ends through a callback, so the event loop has to run until the flag is set.
        // Any end counts, with or without an error, and the app is selected only after it.
        bool refreshed = false;
        controller->refresh([&](std::exception_ptr) { refreshed = true; });
        EXPECT_TRUE(processEventsUntil([&] { return refreshed; }));
        controller->appState().setSelectedAppID(s3.app.id());
    }
    // Runs before any member is destroyed, so background work that is still under way ends while
    // the storage, dispatcher and controller exist.
    ~SelfHostedDesk() { drainBackgroundWork(); }

    // A new repository reads the stored feed on each call, so a page opened for the second case
    // sees what the first one wrote.
    std::vector<Release> releases() {
        return AppcastReleaseRepository(s3.app, s3.storage, s3.configuration.publicBaseURL).list();
    }
    /// The release page of that build, as the main window builds it.
    std::unique_ptr<ReleaseView> page(std::int64_t build) {
        const std::vector<Release> all = releases();
        const auto found = std::find_if(
            all.begin(), all.end(), [&](const Release& release) { return release.bundleVersion == build; });
        EXPECT_NE(found, all.end());
        MainViewModel::ReleaseActions actions = model->releaseActions();
        auto view = std::make_unique<ReleaseView>(
            std::make_unique<ReleaseViewModel>(*found, all, s3.app.appcastURL(), std::move(actions.onSave),
                                               std::move(actions.onDelete)),
            clipboard);
        // shownNotice() relies on this: Qt reports a child as visible only when its window is
        // shown too.
        view->show();
        return view;
    }
    std::string feed() const { return s3.object("releases/appcast.xml").value_or(""); }
};

/// The page's notice of a wait, while it shows.
QString shownNotice(const ReleaseView& view) {
    // A missing label and a hidden one both give a null string, which compares equal to the empty
    // text the test expects.
    auto* notice = view.findChild<QLabel*>("lockWaitNotice");
    return notice && notice->isVisible() ? notice->text() : QString();
}

} // namespace

TEST(ReleasePage, ASaveOrDeleteWaitingForAnotherWriterOfTheAppcastSaysSoUntilItGoesOn) {
    SelfHostedDesk d;
    // start drives the page as a user would, finished asks the page or the application state
    // whether the action has ended, and applied looks for its effect in the feed. applied is asked
    // twice: it must be false under the lock and true afterwards.
    struct Case {
        const char* name;
        std::int64_t build;
        std::function<void(ReleaseViewModel&)> start;
        std::function<bool(const ReleaseViewModel&)> finished;
        std::function<bool(const std::string& feed)> applied;
    };
    const std::vector<Case> cases{
        {"save", 45,
         [](ReleaseViewModel& page) {
             page.setReleaseNotes("Waited");
             page.requestSave();
             page.confirmSave();
         },
         [](const ReleaseViewModel& page) { return page.originalRelease().releaseNotes == "Waited"; },
         [](const std::string& feed) { return feed.find("Waited") != std::string::npos; }},
        {"delete", 44,
         [](ReleaseViewModel& page) {
             page.requestDelete();
             page.confirmDelete();
         },
         [&d](const ReleaseViewModel&) {
             // A delete leaves no changed release to look at, so its end is read from the
             // application's navigation item.
             return d.controller->appState().navigationItem() ==
                    NavigationItem{NavigationItem::GeneralSettings{}};
         },
         [](const std::string& feed) {
             // The whole element is matched, so a 44 elsewhere in the feed, such as in a length,
             // does not count.
             return feed.find("<sparkle:version>44</sparkle:version>") == std::string::npos;
         }},
    };
    const QString waiting = "Waiting for another release or edit of this appcast to finish...";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ReleaseView> view = d.page(c.build);
        // Clearing the item first matters: if General were already selected, the delete would look
        // finished at once.
        d.model->navigate(std::nullopt); // a finished delete moves to General
        EXPECT_EQ(shownNotice(*view), "") << "nothing waits yet";
        // Another release or edit of this appcast holds its lock until the test lets go.
        AppcastLockHolder holder(d.s3.configuration, demoCredentials());
        // The action starts only once the holder exists; begun earlier, it could finish without
        // ever waiting and the notice would not appear.
        c.start(view->model());
        EXPECT_TRUE(
            processEventsUntil([&] { return shownNotice(*view) == waiting; }, std::chrono::seconds(120)));
        EXPECT_FALSE(c.applied(d.feed())) << "nothing is written while it waits";

        holder.letGo();
        ASSERT_TRUE(processEventsUntil([&] { return c.finished(view->model()); }, std::chrono::seconds(120)));
        EXPECT_EQ(shownNotice(*view), "");
        EXPECT_FALSE(view->model().error()) << errorMessage(view->model().error());
        EXPECT_TRUE(c.applied(d.feed())) << d.feed();
    }
}
