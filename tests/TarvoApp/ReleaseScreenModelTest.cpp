/*
 * Drives the release screen's model against a fake controller that records publish and retry
 * callbacks instead of running them. A test plays the controller's part in two steps: moveTo()
 * changes the state that the display and button follow, and calling the recorded callback ends the
 * run, which is where an error comes from. Assessments run on a worker thread and come back
 * through the event loop, so tests that need one call appear() and then process events until it is
 * there.
 */
#include "TarvoApp/Release/ReleaseScreenModel.hpp"

#include "FakeReleaseController.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <mutex>
#include <stdexcept>

using namespace tarvo;
using namespace tarvo::test;

namespace {

ImportedBundle bundle() {
    return {ImportedBundle::App{BundleInfo{.url = Url::fromFilePath("/tmp/Example.app", true),
                                           .name = "Example",
                                           .identifier = "com.example.app",
                                           .minimumSystemVersion = "14.0",
                                           .version = 42,
                                           .versionString = "2.0"}}};
}

// An empty profile means no notarization: the first test expects a policy that skips it.
ReleaseSettings settings(bool dmg, std::string profile) {
    return ReleaseSettings{.codesignIdentity = {"ABC", "Developer ID Application: Example (TEAM1)", "TEAM1"},
                           .keychainProfile = std::move(profile),
                           .dmgEnabled = dmg};
}

// A model over a fake controller, with finished releases collected in done. The callback captures
// this, so a Screen has to stay where it was constructed.
struct Screen {
    std::shared_ptr<FakeReleaseController> controller = std::make_shared<FakeReleaseController>();
    std::vector<std::pair<Release, App>> done;
    std::optional<NotarizationAssessment> answer = NotarizationAssessment::willNotarize;
    std::unique_ptr<ReleaseScreenModel> model;

    explicit Screen(std::optional<ReleaseSettings> stored = std::nullopt) {
        application();
        // The assessor copies answer when the model is built, so a later change to the member does
        // not reach it; assess() builds a new model instead.
        model = std::make_unique<ReleaseScreenModel>(
            controller, bundle(), std::move(stored),
            [this](const Release& release, const App& app) { done.emplace_back(release, app); },
            [answer = answer](const ImportedBundle&, const PackageFormat&, const NotarizationPolicy&) {
                return *answer;
            });
    }
    // Replaces the model by one whose assessor gives the wanted result, and waits for it. The
    // settings are read from the old model before the assignment destroys it; the controller stays
    // the same, and the new model has no callback for a finished release.
    void assess(NotarizationAssessment assessment) {
        model = std::make_unique<ReleaseScreenModel>(
            controller, bundle(), model->settings(), nullptr,
            [assessment](const ImportedBundle&, const PackageFormat&, const NotarizationPolicy&) {
                return assessment;
            });
        model->appear();
        ASSERT_TRUE(processEventsUntil([&] { return model->notarizationAssessment().has_value(); }));
    }
    // Changes only the state. A test that wants the error as well has to call the recorded
    // callback itself.
    void failUpload() {
        controller->moveTo(
            {ReleaseState::UploadFailed{Url::fromFilePath("/tmp/p.zip"), Uuid::random(), true}});
    }
};

// Rethrowing is the way to reach the message inside an exception_ptr. The pointer must not be
// null.
std::string what(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

} // namespace

TEST(ReleaseScreenModel, AssessesTheFormatAndPolicyTheStoredSettingsGive) {
    struct Case {
        std::optional<ReleaseSettings> settings;
        bool dmg;
        std::optional<std::string> profile;
        std::string identity;
    };
    // The identity is the bundle identifier with the profile appended: com.example.app and AC give
    // com.example.appAC. The DMG setting has no part in it, so the last two rows share one
    // identity.
    const std::vector<Case> cases{
        {std::nullopt, false, std::nullopt, "com.example.app"},
        {settings(true, ""), true, std::nullopt, "com.example.app"},
        {settings(false, "AC"), false, "AC", "com.example.appAC"},
        {settings(true, "AC"), true, "AC", "com.example.appAC"},
    };
    for (const Case& c : cases) {
        application();
        std::mutex lock;
        std::vector<std::pair<PackageFormat, NotarizationPolicy>> asked;
        auto controller = std::make_shared<FakeReleaseController>();
        ReleaseScreenModel model(
            controller, bundle(), c.settings, nullptr,
            [&](const ImportedBundle& b, const PackageFormat& f, const NotarizationPolicy& p) {
                EXPECT_EQ(b, bundle());
                std::lock_guard guard(lock);
                asked.emplace_back(f, p);
                return NotarizationAssessment::alreadyNotarized;
            });
        EXPECT_EQ(model.assessmentIdentity(), c.identity);
        model.appear();
        EXPECT_FALSE(model.notarizationAssessment()); // pending until the worker answers
        ASSERT_TRUE(processEventsUntil([&] { return model.notarizationAssessment().has_value(); }));
        model.appear(); // the same identity: no second assessment
        // A second assessment, if one had been started, would have to end here and so show up in
        // the count. With no worker left, asked can be read without the lock.
        QThreadPool::globalInstance()->waitForDone();
        ASSERT_EQ(asked.size(), 1u);
        const auto* dmg = std::get_if<PackageFormat::Dmg>(&asked[0].first.value);
        EXPECT_EQ(dmg != nullptr, c.dmg) << c.identity;
        if (dmg) {
            EXPECT_FALSE(dmg->backgroundImage); // the assessment needs no picture
        }
        EXPECT_EQ(!asked[0].second.isSkip(), c.profile.has_value()) << c.identity;
    }
}

TEST(ReleaseScreenModel, AsksBeforePublishingABuildThatWillNotBeNotarized) {
    Screen s;
    // Before the assessment has ended there is nothing to warn about.
    s.model->publishAction();
    EXPECT_EQ(s.controller->publishes.size(), 1u);
    EXPECT_FALSE(s.model->isNotarizationWarningPresented());

    Screen n(settings(false, ""));
    n.assess(NotarizationAssessment::notNotarized);
    n.model->publishAction();
    EXPECT_TRUE(n.model->isNotarizationWarningPresented());
    EXPECT_TRUE(n.controller->publishes.empty());
    n.model->dismissNotarizationWarning(); // Cancel
    EXPECT_FALSE(n.model->isNotarizationWarningPresented());
    EXPECT_TRUE(n.controller->publishes.empty());

    // Cancelling has approved nothing: the next publish asks again, and only releaseAnyway()
    // reaches the controller.
    n.model->publishAction();
    n.model->releaseAnyway();
    EXPECT_FALSE(n.model->isNotarizationWarningPresented());
    ASSERT_EQ(n.controller->publishes.size(), 1u);
    EXPECT_EQ(n.controller->publishes[0].settings, settings(false, ""));
    EXPECT_EQ(n.controller->publishes[0].bundle, bundle());

    // While publishing and once published the action starts nothing.
    n.controller->moveTo({ReleaseState::Publishing{ReleaseStep::zipping}});
    n.model->performAction();
    n.controller->moveTo({ReleaseState::Published{Release::mock()}});
    // publishAction() is called directly, because performAction() in the published state means
    // Done.
    n.model->publishAction();
    EXPECT_EQ(n.controller->publishes.size(), 1u);
    EXPECT_FALSE(n.model->isNotarizationWarningPresented());
}

TEST(ReleaseScreenModel, TheButtonFollowsThePublishedOptionAndTheRun) {
    Screen s;
    EXPECT_EQ(s.model->display(), ReleaseScreenModel::Display::editing);
    EXPECT_EQ(s.model->actionLabel(), "Publish");
    s.controller->setPublished(false);
    EXPECT_EQ(s.model->actionLabel(), "Upload");
    EXPECT_TRUE(s.model->hasShortcut());

    s.controller->moveTo({ReleaseState::Publishing{ReleaseStep::creatingDMG}});
    EXPECT_EQ(s.model->display(), ReleaseScreenModel::Display::publishing);
    EXPECT_EQ(s.model->buttonState(), HeaderButton::State::loading);
    EXPECT_EQ(s.model->stepText(), "Creating DMG...");

    s.failUpload();
    EXPECT_EQ(s.model->display(), ReleaseScreenModel::Display::uploadFailed);
    EXPECT_EQ(s.model->actionLabel(), "Upload"); // the panel keeps the run's label
    EXPECT_EQ(s.model->buttonState(), HeaderButton::State::idle);

    Release published = Release::mock2();
    s.controller->moveTo({ReleaseState::Published{published}});
    EXPECT_EQ(s.model->actionLabel(), "Done");
    EXPECT_FALSE(s.model->hasShortcut());
    // In the published state the same action hands the release and the app to the done callback
    // instead of publishing.
    s.model->performAction();
    ASSERT_EQ(s.done.size(), 1u);
    EXPECT_EQ(s.done[0].first, published);
    EXPECT_EQ(s.done[0].second, s.controller->app());
}

TEST(ReleaseScreenModel, ThePreviousReleaseIsTheAppsHighestBuild) {
    ServerApp app = ServerApp::mock();
    Release low = Release::mock();
    Release high = Release::mock2();
    // The lower build comes first, so taking the first entry would fail.
    app.releases = {low, high};
    application();
    auto controller = std::make_shared<FakeReleaseController>(App(app));
    ReleaseScreenModel model(controller, bundle(), std::nullopt, nullptr);
    EXPECT_EQ(model.previousRelease(), high);

    app.releases.clear();
    ReleaseScreenModel none(std::make_shared<FakeReleaseController>(App(app)), bundle(), std::nullopt,
                            nullptr);
    EXPECT_FALSE(none.previousRelease());
}

TEST(ReleaseScreenModel, AFailedPublishOrRetryIsShownAndTheFailurePanelOffersRetryAndCancel) {
    Screen s;
    s.model->publishAction();
    s.failUpload();
    // A failed run brings no release, only the error. The state was already moved to the failure,
    // so this call just adds what to show.
    s.controller->publishes[0].done({std::nullopt, std::make_exception_ptr(std::runtime_error("reset"))});
    EXPECT_EQ(what(s.model->error()), "reset");
    s.model->clearError();

    // A failed retry keeps the panel and shows the error.
    s.model->retry();
    ASSERT_EQ(s.controller->retries.size(), 1u);
    EXPECT_EQ(s.model->display(), ReleaseScreenModel::Display::uploadFailed); // while it runs
    // The callback is taken out and the list cleared before the call, so the next retry is again
    // found at index 0 and the fake keeps no used callback.
    auto retried = std::move(s.controller->retries[0]);
    s.controller->retries.clear();
    retried(std::make_exception_ptr(std::runtime_error("again")));
    EXPECT_EQ(what(s.model->error()), "again");
    EXPECT_EQ(s.model->display(), ReleaseScreenModel::Display::uploadFailed);
    s.model->clearError();

    // A good one publishes (the controller moves on; the window only follows).
    s.model->retry();
    retried = std::move(s.controller->retries[0]);
    s.controller->retries.clear();
    // The state changes before the callback reports success, so the display comes from the
    // controller and not from the callback.
    s.controller->moveTo({ReleaseState::Published{Release::mock()}});
    retried(nullptr);
    EXPECT_FALSE(s.model->error());
    EXPECT_EQ(s.model->display(), ReleaseScreenModel::Display::published);

    // Cancel returns to the form, options kept.
    Screen c;
    c.controller->setCritical(true);
    c.failUpload();
    c.model->cancelUpload();
    EXPECT_EQ(c.controller->cancels, 1);
    EXPECT_EQ(c.model->display(), ReleaseScreenModel::Display::editing);
    EXPECT_TRUE(c.controller->isCritical());
}

TEST(ReleaseScreenModel, ClosingCancelsThePublishingRunButNotARetry) {
    Screen s;
    std::weak_ptr<FakeReleaseController> watched = s.controller;
    s.model->publishAction();
    auto publishing = std::move(s.controller->publishes[0].done);
    // Closing comes while the publish is still open; the error that arrives afterwards belongs to
    // a cancelled run and is dropped.
    s.model->disappear();
    publishing({std::nullopt, std::make_exception_ptr(std::runtime_error("late"))});
    EXPECT_FALSE(s.model->error()); // the cancelled run reports nothing
    // The publish callback is still in scope here, so the expiry shows that it has no strong hold
    // on the controller either.
    s.model.reset();
    s.controller.reset();
    EXPECT_TRUE(watched.expired()); // nothing keeps the run's controller once the window is gone

    Screen r;
    watched = r.controller;
    r.failUpload();
    r.model->retry();
    r.model.reset();
    // lock() gives the test a strong reference of its own, through which it can reach the recorded
    // retry after the model and the screen's handle are gone.
    auto controller = watched.lock();
    r.controller.reset();
    ASSERT_TRUE(controller); // the retry still holds it
    auto retried = std::move(controller->retries[0]);
    controller->retries.clear();
    controller->moveTo({ReleaseState::Published{Release::mock()}});
    retried(nullptr); // ends without a window to tell
    controller.reset();
    // The local handle and the callback are both released before the check, as either could keep
    // the controller alive.
    retried = nullptr;
    EXPECT_TRUE(watched.expired());
}
