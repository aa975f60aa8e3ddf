#include "OnboardingFakes.hpp"

#include "Onboarding/NotarizationStepModel.hpp"
#include "TarvoNotarization/Scenarios.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::ElementsAre;
using Mode = NotarizationStepModel::Mode;

namespace {

// The bundle identifier is fixed because release settings are stored and looked up under it.
App example() {
    ServerApp app = ServerApp::mock();
    app.bundleIdentifier = "com.example.Example";
    return App(app);
}

const CodesignIdentity identity{
    .hash = "H", .name = "Developer ID Application: Dev (TEAM)", .teamID = "TEAM"};

// Fills in what canCreate asks for: it is false on a new model and true after this call.
void fill(NotarizationStepModel& model) {
    model.setAppleID("dev@example.com");
    model.setPassword("abcd-efgh-ijkl-mnop");
    model.setTeamID("ABCDE12345");
    model.setProfileName("tarvo-notary");
}

// Follows a successful creation from the form to the finish step, including the saved profile
// name.
TEST(NotarizationStep, CreatesTheProfileWithThePasswordOnStandardInputAndFinishes) {
    StandIns tools;
    tools.install("xcrun", {{}});
    PageWizard w;
    const App app = example();
    w.controller.setSelectedCodesignIdentity(identity);
    NotarizationStepModel model(w.controller, app);
    EXPECT_FALSE(model.canCreate());
    fill(model);
    ASSERT_TRUE(model.canCreate());
    model.createProfile();
    EXPECT_TRUE(model.isWorking());
    // While a run is under way canCreate is false, which keeps a second one from being started.
    EXPECT_FALSE(model.canCreate());
    w.dispatcher->drain();

    const auto calls = tools.calls("xcrun");
    ASSERT_EQ(calls.size(), 1u);
    // The password must not be among the arguments, since other processes can list those. It goes
    // to standard input instead, ended by a line feed.
    EXPECT_THAT(calls[0].argv, ElementsAre("notarytool", "store-credentials", "tarvo-notary", "--apple-id",
                                           "dev@example.com", "--team-id", "ABCDE12345"));
    EXPECT_EQ(calls[0].input, "abcd-efgh-ijkl-mnop\n");
    EXPECT_FALSE(model.isWorking());
    EXPECT_EQ(w.controller.currentStep(), OnboardingStep::finish(app, true));
    EXPECT_EQ(w.controller.notarizationProfileName(), "tarvo-notary");
    // The name is kept in two places: in the controller for the rest of the wizard, and in the
    // release settings for later releases.
    EXPECT_EQ(w.storage->getReleaseSettings("com.example.Example")->keychainProfile, "tarvo-notary");
}

// The message takes error output first, then standard output, then "Unknown error". The first case
// has both outputs, and "out" must not appear in its text.
TEST(NotarizationStep, AFailedCreationIsShownInlineAndKeepsTheFields) {
    const MessageCase cases[] = {
        {"error output", "out", "Error: HTTP status code: 401. Invalid credentials.",
         "Storing notarization credentials failed: Error: HTTP status code: 401. Invalid credentials."},
        {"standard output without error output", "Keychain refused.", std::nullopt,
         "Storing notarization credentials failed: Keychain refused."},
        {"nothing said", std::nullopt, std::nullopt,
         "Storing notarization credentials failed: Unknown error"},
    };
    for (const auto& c : cases) {
        StandIns tools;
        tools.install("xcrun", {failingAnswer(c)}, "acting-stand-in");
        PageWizard w;
        NotarizationStepModel model(w.controller, example());
        fill(model);
        model.createProfile();
        w.dispatcher->drain();
        EXPECT_EQ(model.inlineError(), QString::fromStdString(c.message)) << c.name;
        EXPECT_FALSE(model.isWorking());
        // The error belongs beside the form, so the controller's own error, which would raise an
        // alert, stays empty.
        EXPECT_FALSE(w.controller.error()) << "no alert";
        EXPECT_EQ(w.controller.currentStep(), OnboardingStep::chooseHosting()) << "the page stays";
        // The fields keep their content, password included, so canCreate is true again and the
        // user can correct one value and retry.
        EXPECT_EQ(model.password(), "abcd-efgh-ijkl-mnop");
        EXPECT_EQ(model.profileName(), "tarvo-notary");
        EXPECT_TRUE(model.canCreate());
    }
}

// Exit code 0 verifies the profile and 69 does not. Finishing then takes a separate call to
// continueVerified; a good check alone does not leave the page.
TEST(NotarizationStep, VerifiesAnExistingProfileByName) {
    for (int exitCode : {0, 69}) {
        StandIns tools;
        tools.install("xcrun", {{.exitCode = exitCode}});
        PageWizard w;
        const App app = example();
        NotarizationStepModel model(w.controller, app);
        model.setMode(Mode::existing);
        EXPECT_FALSE(model.canVerify());
        // A single space counts as a name and reaches the tool untrimmed, while the empty field
        // before it blocks the check.
        model.setProfileName(" ");
        model.verify();
        w.dispatcher->drain();
        EXPECT_THAT(tools.calls("xcrun").at(0).argv,
                    ElementsAre("notarytool", "history", "--keychain-profile", " "));
        // Checking a stored profile needs no password, so nothing is sent on standard input.
        EXPECT_EQ(tools.calls("xcrun").at(0).input, "");
        EXPECT_EQ(model.isVerified(), exitCode == 0);
        if (exitCode == 0) {
            model.continueVerified();
            EXPECT_EQ(w.controller.currentStep(), OnboardingStep::finish(app, true));
            EXPECT_EQ(w.controller.notarizationProfileName(), " ");
        } else {
            // A rejected check shows this fixed text and leaves the wizard where it was.
            EXPECT_EQ(model.inlineError(), "Profile not found or credentials rejected by Apple.");
            EXPECT_EQ(w.controller.currentStep(), OnboardingStep::chooseHosting());
        }
    }
}

// With no xcrun to start, both modes must report a failure instead of staying silent or working
// forever.
TEST(NotarizationStep, AToolThatCannotStartIsShownInEitherMode) {
    StandIns tools; // no xcrun in the tools folder
    PageWizard w;
    NotarizationStepModel model(w.controller, example());
    fill(model);
    model.createProfile();
    w.dispatcher->drain();
    ASSERT_TRUE(model.inlineError());
    EXPECT_FALSE(model.inlineError()->isEmpty());
    model.setMode(Mode::existing);
    // Switching modes clears the error of the creation, so the one asserted below can only come
    // from verify.
    EXPECT_FALSE(model.inlineError());
    model.verify();
    w.dispatcher->drain();
    ASSERT_TRUE(model.inlineError());
    // A tool that never ran has said nothing about the credentials, so the text must differ from
    // the one for a rejected profile.
    EXPECT_NE(*model.inlineError(), NotarizationStepModel::rejectedText());
}

// A verified mark holds for the name that was checked, in the mode it was checked in. Changing
// either one drops it, so the user cannot continue with an unchecked name.
TEST(NotarizationStep, TheVerifiedMarkBelongsToTheNameAndTheMode) {
    StandIns tools;
    tools.install("xcrun", {{}});
    PageWizard w;
    NotarizationStepModel model(w.controller, example());
    model.setMode(Mode::existing);
    model.setProfileName("first");
    model.verify();
    w.dispatcher->drain();
    ASSERT_TRUE(model.isVerified());
    model.setProfileName("second");
    EXPECT_FALSE(model.isVerified());

    model.verify();
    w.dispatcher->drain();
    ASSERT_TRUE(model.isVerified());
    model.setMode(Mode::create);
    EXPECT_FALSE(model.isVerified());
    EXPECT_EQ(model.profileName(), "second"); // one field for both modes

    model.setMode(Mode::existing);
    model.verify();
    // The name changes after the check began but before its result is delivered. The late success
    // is for "second" and must not mark the new name as verified.
    model.setProfileName("typed while checking");
    w.dispatcher->drain();
    EXPECT_FALSE(model.isVerified()) << "the check was for another name";
}

// Skipping is allowed while a creation is still running, and the result of that run must not
// replace the profile stored earlier.
TEST(NotarizationStep, SkippingFinishesWithoutTouchingAStoredProfileEvenDuringARun) {
    StandIns tools;
    tools.install("xcrun", {{}});
    PageWizard w;
    const App app = example();
    // Gives the app a stored profile, "kept", whose survival is checked both right after skipping
    // and after the run has ended.
    w.storage->setReleaseSettings(ReleaseSettings{.codesignIdentity = identity,
                                                  .keychainProfile = "kept",
                                                  .dmgEnabled = true,
                                                  .showWatermark = std::nullopt,
                                                  .dmgBackgroundURL = std::nullopt},
                                  app.bundleIdentifier());
    w.controller.setSelectedCodesignIdentity(identity);
    // Held by pointer so the test can destroy the model while its run is still pending.
    auto model = std::make_unique<NotarizationStepModel>(w.controller, app);
    fill(*model);
    model->createProfile();
    // Called before any drain, so the creation has not delivered its result yet.
    model->skip();
    EXPECT_EQ(w.controller.currentStep(), OnboardingStep::finish(app, true));
    EXPECT_EQ(w.storage->getReleaseSettings(app.bundleIdentifier())->keychainProfile, "kept");
    model.reset(); // the page goes with the step; its run ends unseen
    // Delivers the pending result after the model is gone. It must neither reach into the
    // destroyed model nor write "tarvo-notary" over the stored name.
    w.dispatcher->drain();
    EXPECT_EQ(w.storage->getReleaseSettings(app.bundleIdentifier())->keychainProfile, "kept");
}

} // namespace
