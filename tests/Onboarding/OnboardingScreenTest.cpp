/*
 * Walks an onboarding screen through its steps by calling the wizard's controller directly, then
 * reads back what the screen shows. A table-driven test checks the page's object name, the title
 * and the counter after each move. A second test puts an error into the controller and follows it
 * to the alert and back out. The wizard is declared before the screen in both, so it is destroyed
 * after it.
 */
#include "OnboardingFakes.hpp"

#include "Onboarding/OnboardingScreen.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <QLabel>

using namespace tarvo;
using namespace tarvo::test;

namespace {

OnboardingViews plainViews() {
    OnboardingViews views;
    // The callback is accepted but not called, so a hosting choice can come only from the test's
    // own controller calls.
    views.hostingSelector = [](std::function<void(AppType)>) { return new QWidget; };
    views.codesignPicker = [](OnboardingViews::Binding<std::optional<CodesignIdentity>>) {
        return new QWidget;
    };
    views.s3Form = [](const std::string&, std::shared_ptr<KeyChainStore>,
                      OnboardingViews::Binding<S3Configuration>) { return new QWidget; };
    views.instructionsBox = [](const Url&, const std::string&) { return new QWidget; };
    return views;
}

// The name has to be the object name of a QLabel inside the screen; findChild searches all levels,
// so nesting does not matter.
QString text(QWidget& screen, const char* name) { return screen.findChild<QLabel*>(name)->text(); }

TEST(OnboardingScreen, ShowsThePageTitleAndCounterOfEveryStep) {
    application();
    PageWizard w;
    OnboardingScreen screen(
        w.controller, [](const App&) {}, plainViews());
    const App app = App::mock();
    // The rows form one walk over a shared controller, so their order counts. Choosing the full
    // setup raises the total from 6 to 8, and the last row goes back to the quick path, where
    // Finish is 6/6 instead of 8/8.
    const struct {
        std::function<void()> move;
        const char* page;
        const char* title;
        const char* counter;
    } steps[] = {
        {[] {}, "hostingStep", "Choose Hosting", "1/6"},
        {[&] { w.controller.selectHosting(AppType::tarvo); }, "registerAppStep", "Register App", "2/6"},
        {[&] { w.controller.selectHosting(AppType::s3); }, "s3Step", "Configure S3", "2/6"},
        {[&] { w.controller.confirmKeyBackup(app, "KEY="); }, "infoPlistStep", "Configure Sparkle", "4/6"},
        {[&] { w.controller.continueFromInfoPlist(app); }, "forkStep", "Choose Setup", "5/6"},
        {[&] { w.controller.selectFullSetup(app); }, "codesignStep", "Code Signing", "6/8"},
        {[&] { w.controller.continueFromCodesign(app); }, "notarizationStep", "Notarization", "7/8"},
        {[&] { w.controller.continueFromNotarization(app, std::nullopt); }, "finishStep", "Finish", "8/8"},
        {[&] { w.controller.selectQuickSetup(app); }, "finishStep", "Finish", "6/6"},
    };
    for (const auto& step : steps) {
        step.move();
        // Asserted rather than expected, because the next line dereferences the page.
        ASSERT_TRUE(screen.page());
        EXPECT_EQ(screen.page()->objectName(), step.page);
        EXPECT_EQ(text(screen, "onboardingTitle"), step.title);
        EXPECT_EQ(text(screen, "onboardingCounter"), step.counter);
    }
    EXPECT_EQ(screen.size(), QSize(480, 480));
}

TEST(OnboardingScreen, TheAlertShowsTheWizardsErrorAndDismissingItEmptiesIt) {
    application();
    PageWizard w;
    OnboardingScreen screen(
        w.controller, [](const App&) {}, plainViews());
    w.controller.selectHosting(AppType::s3);
    QWidget* page = screen.page();
    w.controller.setError(std::make_exception_ptr(std::runtime_error("Bucket refused.")));
    ASSERT_TRUE(screen.errorAlert().isPresented());
    EXPECT_EQ(*screen.errorAlert().message(), "Bucket refused.");
    // Comparing pointers shows that the error left the very same page widget in place; a rebuilt
    // page would be another object.
    EXPECT_EQ(screen.page(), page);
    screen.errorAlert().dismiss();
    EXPECT_FALSE(w.controller.error());
    EXPECT_EQ(screen.page(), page);
    EXPECT_EQ(w.controller.currentStep(), OnboardingStep::configureS3());
}

} // namespace
