/*
 * Runs the release controller through publishing, retrying, cancelling and being destroyed midway,
 * with a scripted uploader in place of a real one. Work is queued on a manual dispatcher and moves
 * only when a test steps or drains it, so each test chooses the moment at which something ends or
 * goes away. State changes are recorded as short names, which lets a test compare the whole path
 * of a release and not just its end. Real app bundles are made in a temporary directory, because
 * the controller needs bundle info read from disk.
 */
#include "TarvoCore/Services/ReleaseController/ReleaseController.hpp"

#include "AppFixtures.hpp"
#include "Platform/Base64.hpp"
#include "ScriptedUploader.hpp"
#include "TarvoCore/Services/ReleasePublisher/DefaultReleasePublisher.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoNotarization/CodesigningError.hpp"
#include "support/ManualDispatcher.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <deque>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;

namespace {

// Turns a state into a short text, with the step added while publishing, so that a sequence of
// states can be compared as strings.
std::string stateName(const ReleaseState& state) {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            // The last branch takes whatever is not named before it, so a new kind of state would
            // read as "uploadFailed" until it gets its own branch.
            if constexpr (std::is_same_v<T, ReleaseState::Idle>)
                return "idle";
            else if constexpr (std::is_same_v<T, ReleaseState::Publishing>)
                return "publishing " + std::string(name(value.step));
            else if constexpr (std::is_same_v<T, ReleaseState::Published>)
                return "published";
            else
                return "uploadFailed";
        },
        state.value);
}

// Holds all a controller needs and records what it reports. The lambdas capture this, so a fixture
// must stay where it was built. The controller is declared after the dispatcher and is therefore
// destroyed before it.
struct Fixture {
    TempDir dir;
    ManualDispatcher dispatcher;
    std::shared_ptr<ScriptedUploader> uploader = std::make_shared<ScriptedUploader>();
    std::shared_ptr<DefaultReleasePublisher> publisher = std::make_shared<DefaultReleasePublisher>(uploader);
    // Empty unless a test fills it, so a publish that checks for an identity finds none.
    std::vector<CodesignIdentity> installed;
    int listings = 0;
    std::unique_ptr<ReleaseController> controller;
    std::vector<std::string> states;
    ImportedBundle bundle;

    Fixture()
        : bundle{ImportedBundle::App{
              BundleInfo::read(Url::fromFilePath(makeApp(dir, "Example.app").string(), true))}} {
        controller = std::make_unique<ReleaseController>(publisher, PrivateKey(), App::mock(), dispatcher,
                                                         nullptr, [this] {
                                                             // The count shows whether a publish asked for the
                                                             // installed identities at all.
                                                             ++listings;
                                                             return installed;
                                                         });
        controller->changed().connect([this](std::string_view property) {
            if (property == "state")
                states.push_back(stateName(controller->state()));
        });
    }

    // Drains the queue before returning, so the callback can safely write to the local outcome. If
    // the callback never ran, the caller would get a default outcome, which is why a success test
    // checks the result as well as the missing error.
    ReleaseController::PublishOutcome publish(const std::optional<ReleaseSettings>& settings) {
        ReleaseController::PublishOutcome outcome;
        controller->publish(bundle, settings,
                            [&](ReleaseController::PublishOutcome value) { outcome = value; });
        dispatcher.drain();
        return outcome;
    }
};

// Needs a non-null pointer, since rethrowing a null one is undefined. The text is copied into a
// string before the caught exception can go away.
std::string what(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Asks for a disk image signed with an identity the fixture does not have installed. The empty
// profile means no notarization.
ReleaseSettings dmgSettings() {
    return ReleaseSettings{
        .codesignIdentity = {"ABC123", "Developer ID Application: Example (TEAM1)", "TEAM1"},
        .keychainProfile = "",
        .dmgEnabled = true};
}

} // namespace

TEST(ReleaseController, SettingsDecideThePackageAndTheNotarization) {
    EXPECT_EQ(ReleaseController::packageFormat(std::nullopt), PackageFormat{PackageFormat::Zip{}});
    EXPECT_TRUE(ReleaseController::notarizationPolicy(std::nullopt).isSkip());

    ReleaseSettings settings = dmgSettings();
    settings.dmgBackgroundURL = Url::fromFilePath("/tmp/bg.png");
    auto dmg = std::get<PackageFormat::Dmg>(ReleaseController::packageFormat(settings).value);
    EXPECT_FALSE(dmg.watermark); // absent counts as no watermark
    EXPECT_EQ(dmg.backgroundImage, settings.dmgBackgroundURL);
    EXPECT_TRUE(ReleaseController::notarizationPolicy(settings).isSkip()); // empty profile

    // Both choices are flipped at once, which shows they are independent: the package falls back
    // to a zip while notarization is now asked for.
    settings.dmgEnabled = false;
    settings.keychainProfile = "AC_PROFILE";
    EXPECT_EQ(ReleaseController::packageFormat(settings), PackageFormat{PackageFormat::Zip{}});
    auto notarize =
        std::get<NotarizationPolicy::Notarize>(ReleaseController::notarizationPolicy(settings).value);
    EXPECT_EQ(std::get<NotarizationCredentials::KeychainProfile>(notarize.credentials.value).name,
              "AC_PROFILE");

    // A new controller starts out as published and without a channel; turning beta on is what
    // names one.
    Fixture f;
    EXPECT_TRUE(f.controller->isPublished());
    EXPECT_FALSE(f.controller->configuration().channel);
    f.controller->setBeta(true);
    EXPECT_EQ(f.controller->configuration().channel, std::optional<std::string>("beta"));
    // An Ed25519 public key is 32 raw bytes, so the length is checked after decoding the base64.
    EXPECT_EQ(base64Decode(f.controller->publicKey()).size(), 32u);
}

TEST(ReleaseController, PublishesAZipThroughEveryStepToPublished) {
    Fixture f;
    // Notes and rollout are set before publishing, and are looked for below in the configuration
    // the uploader received.
    f.controller->setReleaseNotes("Fixes");
    f.controller->setPhasedRollout(true);
    auto outcome = f.publish(std::nullopt);
    ASSERT_FALSE(outcome.error) << what(outcome.error);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(f.listings, 0); // no settings, no identity check
    EXPECT_THAT(f.states, ElementsAre("publishing preflight", "publishing zipping", "publishing signing",
                                      "publishing uploading", "published"));
    // Asserted rather than expected, because the lines below index the first call.
    ASSERT_EQ(f.uploader->calls.size(), 1u);
    EXPECT_EQ(f.uploader->calls[0].configuration.releaseNotes, "Fixes");
    EXPECT_TRUE(f.uploader->calls[0].configuration.isPhasedRollout);
    // An Ed25519 signature has 64 bytes; base64 writes 22 groups of 4 characters for them, which
    // makes 88.
    EXPECT_EQ(f.uploader->calls[0].signature.size(), 88u);
}

TEST(ReleaseController, AMissingIdentityOrARefusedPreflightStopsEarly) {
    Fixture f;
    // No identity is installed, so the check fails before the preflight can begin.
    auto outcome = f.publish(dmgSettings());
    EXPECT_EQ(what(outcome.error),
              "Codesigning identity not found: Developer ID Application: Example (TEAM1)");
    EXPECT_TRUE(f.states.empty()); // the state never moved
    EXPECT_EQ(f.listings, 1);

    ReleaseSettings off = dmgSettings();
    off.dmgEnabled = false;
    off.codesignIdentity = {};
    f.uploader->refusePreflight = true;
    outcome = f.publish(off);
    EXPECT_EQ(f.listings, 1); // no disk image, no identity check
    EXPECT_EQ(what(outcome.error), ReleaseError::duplicateVersion(42).what());
    // The first publish left no states behind, so both entries belong to this one: a refused
    // preflight returns to idle and offers no retry.
    EXPECT_THAT(f.states, ElementsAre("publishing preflight", "idle"));
}

TEST(ReleaseController, AFailedUploadOffersRetryAndCancel) {
    Fixture f;
    // One entry is used per upload attempt: the publish fails, the first retry fails and the
    // second succeeds.
    f.uploader->outcomes = {false, false, true};
    auto outcome = f.publish(std::nullopt);
    EXPECT_EQ(what(outcome.error), "connection reset");
    EXPECT_EQ(stateName(f.controller->state()), "uploadFailed");

    std::exception_ptr retried;
    f.controller->retryUpload([&](std::exception_ptr error) { retried = error; });
    f.dispatcher.drain();
    EXPECT_TRUE(retried);
    EXPECT_EQ(stateName(f.controller->state()), "uploadFailed"); // a failed retry changes nothing

    f.controller->retryUpload([&](std::exception_ptr error) { retried = error; });
    f.dispatcher.drain();
    // The pointer still held the first retry's error, so finding it null shows that the callback
    // ran again and reported success.
    EXPECT_FALSE(retried);
    EXPECT_EQ(stateName(f.controller->state()), "published");

    // A separate fixture is needed, because the first one has already reached published.
    Fixture c;
    c.uploader->outcomes = {false};
    c.publish(std::nullopt);
    c.controller->cancelUpload();
    EXPECT_EQ(stateName(c.controller->state()), "idle");
    c.controller->cancelUpload(); // nothing to cancel: the publisher's state stays
    EXPECT_EQ(stateName(c.controller->state()), "idle");
}

TEST(ReleaseController, NothingArrivesOnceTheWindowHasClosed) {
    Fixture f;
    bool called = false;
    f.controller->publish(f.bundle, std::nullopt, [&](ReleaseController::PublishOutcome) { called = true; });
    // A single step leaves the later work queued, so the controller is destroyed in the middle of
    // a publish.
    f.dispatcher.step();  // the preflight runs
    f.controller.reset(); // the window goes while the rest is queued
    // The dispatcher outlives the controller here, so the queued jobs do run and must cope with
    // its absence.
    f.dispatcher.drain();
    EXPECT_FALSE(called);
}

TEST(ReleaseController, AnUploadStillRunningAtQuitReportsIntoNothingThatIsGone) {
    TempDir dir;
    // Built by hand instead of with the fixture, so that the dispatcher can be destroyed
    // separately and before the upload runs.
    auto dispatcher = std::make_unique<ManualDispatcher>();
    auto uploader = std::make_shared<ScriptedUploader>();
    auto controller = std::make_unique<ReleaseController>(std::make_shared<DefaultReleasePublisher>(uploader),
                                                          PrivateKey(), App::mock(), *dispatcher, nullptr,
                                                          [] { return std::vector<CodesignIdentity>{}; });
    const ImportedBundle bundle{
        ImportedBundle::App{BundleInfo::read(Url::fromFilePath(makeApp(dir, "Example.app").string(), true))}};
    controller->publish(bundle, std::nullopt, [](ReleaseController::PublishOutcome) {});
    // The preflight, then the preparation, then the upload is handed to a worker.
    while (dispatcher->backgroundCalls() < 3)
        ASSERT_TRUE(dispatcher->step());
    // The loop stops as soon as the third background job is handed over, so the one job waiting is
    // the upload, not yet run.
    ASSERT_EQ(dispatcher->pending(), 1u);
    // Held by the test, so it can still be called once the dispatcher is gone.
    std::function<void()> upload = dispatcher->job();

    // The program quits: the window's controller and the shell's dispatcher go while the upload
    // runs on, and reports its steps afterwards.
    controller.reset();
    // Goes after the controller, which was constructed with it.
    dispatcher.reset();
    // Runs on a thread of its own, as a worker would, and is joined at once so the check below
    // reads a finished upload.
    std::thread(upload).join();
    // The test shares ownership of the uploader, so its calls can be read after the controller is
    // gone. One call proves the upload really ran.
    EXPECT_EQ(uploader->calls.size(), 1u);
}
