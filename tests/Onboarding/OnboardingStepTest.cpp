/*
 * Checks the onboarding step as a plain value: the number and title of each kind, and when two
 * steps count as equal. Both tests loop over a table, so a new kind of step or a new rule of
 * equality is covered by adding a row. The equality table also holds the hash to its contract with
 * the equality operator.
 */
#include "Onboarding/OnboardingStep.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// Starts from the same mock each time and sets just the id and name, so two apps made here differ
// only where a test wants them to.
App server(const std::string& name, const Uuid& id) {
    ServerApp app = ServerApp::mock();
    app.id = id;
    app.name = name;
    return App(app);
}

TEST(OnboardingStep, NumbersAndTitlesFollowThePath) {
    const App app = App::mock();
    // Numbers count from zero and describe a position, not a kind: registering an app and
    // configuring S3 are both 1, importing and backing up a key are both 2. Finish is 7 with
    // either flag.
    const struct {
        OnboardingStep step;
        int number;
        const char* title;
    } cases[] = {
        {OnboardingStep::chooseHosting(), 0, "Choose Hosting"},
        {OnboardingStep::registerApp(), 1, "Register App"},
        {OnboardingStep::configureS3(), 1, "Configure S3"},
        {OnboardingStep::importLegacyKey("com.example"), 2, "Import Signing Key"},
        {OnboardingStep::backupKey(app, SecretText("private"), "public"), 2, "Back Up Your Key"},
        {OnboardingStep::configureSparkle(app, "public"), 3, "Configure Sparkle"},
        {OnboardingStep::fork(app), 4, "Choose Setup"},
        {OnboardingStep::codesign(app), 5, "Code Signing"},
        {OnboardingStep::notarization(app), 6, "Notarization"},
        {OnboardingStep::finish(app, false), 7, "Finish"},
        {OnboardingStep::finish(app, true), 7, "Finish"},
    };
    // The title labels each failure, since the loop reports the same source line for every row.
    // Titles are C strings, so they are compared by content with STREQ.
    for (const auto& c : cases) {
        EXPECT_EQ(c.step.number(), c.number) << c.title;
        EXPECT_STREQ(c.step.title(), c.title);
    }
}

TEST(OnboardingStep, AppsCountByTheirIdAndEveryOtherValueDecides) {
    const Uuid id = Uuid::random();
    const App app = server("Foo", id);
    const App renamed = server("Bar", id);
    const App other = server("Foo", Uuid::random());
    // Apps are equal by id alone, so "renamed" stands in for the same app wherever a row must show
    // that the name is ignored. In the "public keys differ" row the app and private key match,
    // which leaves "p" against "q" as the sole reason for inequality.
    const struct {
        const char* name;
        OnboardingStep a;
        OnboardingStep b;
        bool equal;
    } cases[] = {
        {"same app under another name", OnboardingStep::fork(app), OnboardingStep::fork(renamed), true},
        {"another app", OnboardingStep::fork(app), OnboardingStep::fork(other), false},
        {"private keys differ", OnboardingStep::backupKey(app, SecretText("a"), "p"),
         OnboardingStep::backupKey(app, SecretText("b"), "p"), false},
        {"public keys differ", OnboardingStep::backupKey(app, SecretText("a"), "p"),
         OnboardingStep::backupKey(renamed, SecretText("a"), "q"), false},
        {"same backup", OnboardingStep::backupKey(app, SecretText("a"), "p"),
         OnboardingStep::backupKey(renamed, SecretText("a"), "p"), true},
        {"sparkle key differs", OnboardingStep::configureSparkle(app, "p"),
         OnboardingStep::configureSparkle(app, "q"), false},
        {"finish paths differ", OnboardingStep::finish(app, true), OnboardingStep::finish(app, false), false},
        {"finish alike", OnboardingStep::finish(app, true), OnboardingStep::finish(renamed, true), true},
        {"alternatives of one page", OnboardingStep::registerApp(), OnboardingStep::configureS3(), false},
        {"key alternatives", OnboardingStep::importLegacyKey("x"),
         OnboardingStep::backupKey(app, SecretText(), ""), false},
        {"bundle identifiers differ", OnboardingStep::importLegacyKey("x"),
         OnboardingStep::importLegacyKey("y"), false},
        {"codesign and notarization", OnboardingStep::codesign(app), OnboardingStep::notarization(app),
         false},
        {"plain cases", OnboardingStep::chooseHosting(), OnboardingStep::chooseHosting(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        if (c.equal) {
            // Equal steps must hash alike or unordered containers would lose them. Unequal steps
            // may collide, so nothing is demanded of their hashes.
            EXPECT_EQ(std::hash<OnboardingStep>{}(c.a), std::hash<OnboardingStep>{}(c.b)) << c.name;
        }
    }
}

} // namespace
