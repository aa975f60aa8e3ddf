/*
 * Tests the general settings widgets through their real Qt controls, found by object name. Cards
 * are clicked and fields filled in, and the tests then check what reaches the callbacks and what
 * the page shows. For the full page, the seams replace the clock, the server address and the name
 * lookup, while the save callback plays the server by replying with a changed record. That reply
 * drives the Save button's state and the download link.
 */
#include "Settings/General/CustomDomainSettingsView.hpp"
#include "Settings/General/GeneralSettingsView.hpp"
#include "Settings/Hosting/AppTypeSelector.hpp"
#include "TarvoUI/Kit/CopyViews.hpp"
#include "TarvoUI/Kit/HeaderButton.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(AppTypeSelector, EachPressOfACardReportsItsHostingOnce) {
    test::application();
    std::vector<AppType> chosen;
    AppTypeSelector selector([&](AppType type) { chosen.push_back(type); });
    selector.card(AppType::tarvo)->click();
    // Pressing the same card twice has to report twice; the selector does not swallow a repeated
    // choice.
    selector.card(AppType::s3)->click();
    selector.card(AppType::s3)->click();
    EXPECT_EQ(chosen, (std::vector<AppType>{AppType::tarvo, AppType::s3, AppType::s3}));
}

TEST(AppTypeSelector, DescriptionsAlwaysTakeThreeLines) {
    test::application();
    AppTypeSelector selector({});
    const auto* shortText = selector.card(AppType::tarvo)->findChild<QWidget*>("description");
    const auto* longText = selector.card(AppType::s3)->findChild<QWidget*>("description");
    EXPECT_EQ(shortText->height(), longText->height());
    // The cap is three line heights of the label's own font, so the check holds whatever font the
    // machine has.
    EXPECT_EQ(shortText->maximumHeight(), QFontMetrics(shortText->font()).lineSpacing() * 3);
}

TEST(GeneralSettingsView, TypedValuesReachTheSaveAndTheDomainBoxChecksWhatIsTyped) {
    test::application();
    test::ManualClock clock;
    std::vector<App> saved;
    std::vector<std::string> asked;
    GeneralSettingsView::Seams seams;
    // The page gets a pointer to the clock, so clock is declared before page and outlives it.
    seams.clock = &clock;
    seams.serverURL = Url::constant("https://api.tarvo.example");
    seams.lookup = [&](const std::string& name) {
        asked.push_back(name);
        return std::optional<std::string>("api.tarvo.example");
    };
    GeneralSettingsView page(
        App(ServerApp::mock()),
        [&](const App& app, GeneralSettingsModel::SaveReply reply) {
            saved.push_back(app);
            ServerApp stored = *app.server();
            // Changes a field the user did not touch, so the test can tell the server's reply from
            // the values that were sent.
            stored.appcastURL = Url::constant("https://cdn.example.com/appcast.xml");
            reply(App(stored), nullptr);
        },
        {}, seams);
    page.resize(600, 800);
    page.show();

    auto* domain = page.findChild<QLineEdit*>("customDomainField");
    ASSERT_TRUE(domain);
    domain->setText("updates.example.com");
    // QLineEdit emits textEdited for typing but not for setText, so the signal is sent by hand to
    // reach the page as typed input.
    Q_EMIT domain->textEdited(domain->text());
    clock.advance(1s);
    // The clock step starts the check; events are then processed until its answer has reached the
    // model.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return page.customDomainBox()->model().state() == CustomDomainModel::VerificationState::success;
    }));
    EXPECT_EQ(asked, std::vector<std::string>{"updates.example.com"});

    auto* notes = page.findChild<QLineEdit*>("fullReleaseNotesField");
    notes->setText("https://example.com/notes");
    Q_EMIT notes->textEdited(notes->text());
    page.findChild<QPushButton*>("save")->click();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].server()->customDomain, "updates.example.com");
    EXPECT_EQ(saved[0].server()->fullReleaseNotesURL, Url::constant("https://example.com/notes"));
    EXPECT_EQ(page.findChild<HeaderButton*>("save")->state(), HeaderButton::State::done);
    // The link is the stored record's.
    auto* link = page.findChild<TextCopyBox*>("downloadLink");
    ASSERT_TRUE(link);
    // The host comes from the reply's appcast address, cdn.example.com, and not from the typed
    // domain or the server address.
    EXPECT_EQ(link->row()->displayedText(), "https://cdn.example.com/v1/apps/com.example.SampleApp/download");
    EXPECT_EQ(domain->text(), "updates.example.com");
}

TEST(GeneralSettingsView, ASelfHostedAppWithoutReleasesShowsOnlyTheDeleteBox) {
    test::application();
    LocalApp app = LocalApp::mock();
    // With no release there is nothing to download, which is why the link is expected to be
    // missing too.
    app.releases.clear();
    GeneralSettingsView page(App(app), [](const App&, GeneralSettingsModel::SaveReply) {}, {});
    // findChild gives null when no such child exists, so these checks mean that the widgets were
    // not built, not merely hidden.
    EXPECT_FALSE(page.findChild<QPushButton*>("save"));
    EXPECT_FALSE(page.findChild<QWidget*>("downloadLink"));
    EXPECT_FALSE(page.findChild<QWidget*>("customDomain"));
    EXPECT_TRUE(page.findChild<QWidget*>("deleteApp"));
}

} // namespace
} // namespace tarvo
