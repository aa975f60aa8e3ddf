/*
 * Drives GeneralSettingsModel without a window: a test builds a page from a mock app, edits it
 * through the setters and reads back its texts, button state and error. Host plays the code behind
 * the page. It records what the page hands over and keeps the save replies, so the test decides
 * when a save ends and with what, while a delete is answered at once. Time moves only when a test
 * advances the ManualClock. Host is declared before the page because the callbacks it gives out
 * point back to it.
 */
#include "Settings/General/GeneralSettingsModel.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using ButtonState = HeaderButton::State;

// The expected download link and CNAME below both repeat the host of this address.
const Url serverURL = Url::constant("https://api.tarvo.example");

/// A host whose save answers when the test says so, with the edited app or an error.
struct Host {
    std::vector<App> saved;
    // Grows together with saved, so replies[i] answers saved[i]. Until a test calls it, the page
    // stays in the loading state.
    std::vector<GeneralSettingsModel::SaveReply> replies;
    std::vector<App> deleted;
    // Null stands for a delete that succeeded.
    std::exception_ptr deleteError;

    // The callback captures this, so the Host must stay in place for as long as a page may save.
    GeneralSettingsModel::OnSave onSave() {
        return [this](const App& app, GeneralSettingsModel::SaveReply reply) {
            saved.push_back(app);
            replies.push_back(std::move(reply));
        };
    }
    // Reads deleteError when it is called, so a test sets the error before it confirms. The page
    // has its answer before this callback returns.
    GeneralSettingsModel::OnDelete onDelete() {
        return [this](const App& app, std::function<void(std::exception_ptr)> done) {
            deleted.push_back(app);
            done(deleteError);
        };
    }
};

// Fills both optional fields, so that clearing either one is a real change. Each call builds a new
// app, and the failed-save test relies on two of them comparing equal.
App serverApp() {
    ServerApp app = ServerApp::mock();
    app.customDomain = "updates.example.com";
    app.fullReleaseNotesURL = Url::constant("https://example.com/notes");
    return App(app);
}

App localAppWithoutReleases() {
    LocalApp app = LocalApp::mock();
    app.releases.clear();
    return App(app);
}

// Needs a non-null error, since rethrowing a null pointer is undefined; tests that expect no error
// check page.error() itself. The text is returned as a string because what() points into the
// exception.
std::string message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(GeneralSettings, ASelfHostedAppHasNothingToSave) {
    test::ManualClock clock;
    Host host;
    GeneralSettingsModel page(localAppWithoutReleases(), host.onSave(), host.onDelete(), clock, serverURL);
    EXPECT_FALSE(page.hasSaveButton());
    EXPECT_FALSE(page.downloadLink());
    EXPECT_EQ(page.customDomain(), "");
    EXPECT_EQ(page.deleteDescription(),
              "Remove this app from your list. Your storage and releases will not be affected.");
    EXPECT_EQ(page.deleteConfirmationMessage(),
              "This will remove the app from your list. Your storage and releases will not be affected.");
}

TEST(GeneralSettings, AServiceHostedAppStartsFromItsRecord) {
    test::ManualClock clock;
    Host host;
    GeneralSettingsModel page(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
    EXPECT_TRUE(page.hasSaveButton());
    EXPECT_EQ(page.customDomain(), "updates.example.com");
    EXPECT_EQ(page.fullReleaseNotesURLString(), "https://example.com/notes");
    // The identifier in the path comes from the mock, as does the name in the title below.
    EXPECT_EQ(page.downloadLink(), "https://api.tarvo.example/v1/apps/com.example.SampleApp/download");
    EXPECT_EQ(page.expectedCNAME(), "api.tarvo.example");
    EXPECT_EQ(
        page.deleteDescription(),
        "Permanently delete this app and all its related data from tarvo.example. This cannot be undone.");
    EXPECT_EQ(page.deleteConfirmationTitle(), "Delete Sample App?");

    // A file address has no host, so there is no CNAME target to show.
    GeneralSettingsModel noHost(serverApp(), host.onSave(), host.onDelete(), clock,
                                Url::constant("file:///x"));
    EXPECT_FALSE(noHost.expectedCNAME());
}

TEST(GeneralSettings, SavingSendsTheEditsAndRunsIdleLoadingDoneIdle) {
    test::application();
    test::ManualClock clock;
    Host host;
    GeneralSettingsModel page(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
    // The blanks and the newline must be gone from the app that is sent, but not from the field.
    page.setCustomDomain("  downloads.example.org \n");
    page.setFullReleaseNotesURLString("");
    page.save();
    EXPECT_EQ(page.buttonState(), ButtonState::loading);
    page.save(); // ignored while loading
    ASSERT_EQ(host.saved.size(), 1u);
    // Refers to the entry in host.saved, which the second successful save may move when the vector
    // grows. It is therefore copied into stored and not read after that.
    const ServerApp& sent = *host.saved[0].server();
    EXPECT_EQ(sent.customDomain, "downloads.example.org");
    EXPECT_FALSE(sent.fullReleaseNotesURL);

    ServerApp stored = sent;
    // A name the page never sent shows that it takes over the app in the reply, not its own edited
    // copy.
    stored.name = "Renamed";
    host.replies[0](App(stored), nullptr);
    EXPECT_EQ(page.buttonState(), ButtonState::done);
    EXPECT_EQ(page.app().name(), "Renamed");
    EXPECT_EQ(page.deleteConfirmationTitle(), "Delete Renamed?");
    EXPECT_EQ(page.customDomain(), "  downloads.example.org \n"); // the typed text stays
    page.save();                                                  // ignored while done shows
    EXPECT_EQ(host.saved.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(page.buttonState(), ButtonState::idle);

    // An emptied domain goes out as an empty string, while the emptied notes address above went
    // out as no value.
    page.setCustomDomain("");
    page.save();
    EXPECT_EQ(host.saved.back().server()->customDomain, std::optional<std::string>(""));
}

TEST(GeneralSettings, AFailedSaveShowsTheErrorAndKeepsTheEdits) {
    test::application();
    test::ManualClock clock;
    Host host;
    GeneralSettingsModel page(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
    page.setFullReleaseNotesURLString("https://example.com/all-notes");
    page.save();
    host.replies[0](std::nullopt, std::make_exception_ptr(Error("The service is down.")));
    EXPECT_EQ(page.buttonState(), ButtonState::idle);
    EXPECT_EQ(message(page.error()), "The service is down.");
    EXPECT_EQ(page.fullReleaseNotesURLString(), "https://example.com/all-notes");
    // The edit lives in the field alone; the app the page holds changes only with a reply that
    // carries one.
    EXPECT_EQ(page.app(), serverApp());
    page.clearError();
    EXPECT_FALSE(page.error());
}

TEST(GeneralSettings, AClearedValueThatTheServiceKeptIsShownAsAFailure) {
    test::application();
    const struct {
        const char* name;
        // A pointer to the setter lets one loop body clear either field.
        void (GeneralSettingsModel::*clear)(const std::string&);
        std::string message;
    } cases[] = {
        {"release notes", &GeneralSettingsModel::setFullReleaseNotesURLString,
         "The full release notes URL could not be cleared."},
        {"custom domain", &GeneralSettingsModel::setCustomDomain, "The custom domain could not be cleared."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClock clock;
        Host host;
        GeneralSettingsModel page(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
        (page.*c.clear)("");
        page.save();
        // The service answers with the other edits applied and the cleared value still there.
        ServerApp stored = *host.saved.at(0).server();
        // Both values are put back in both cases. The one that was not cleared went out unchanged,
        // so restoring it makes no difference and the message must name the cleared field alone.
        stored.fullReleaseNotesURL = serverApp().server()->fullReleaseNotesURL;
        stored.customDomain = serverApp().server()->customDomain;
        stored.name = "Renamed";
        host.replies[0](App(stored), nullptr);
        EXPECT_EQ(message(page.error()), c.message);
        EXPECT_EQ(page.buttonState(), ButtonState::idle);
        EXPECT_EQ(page.app().name(), "Renamed"); // the page holds what the service holds
    }
}

TEST(GeneralSettings, AReleaseNotesTextThatIsNoWebAddressIsRefusedAndNothingIsSaved) {
    test::ManualClock clock;
    Host host;
    // In turn: no scheme, a scheme other than http or https, no host, plain words, a mail address
    // and a bare path.
    for (const char* text : {"example.com/notes", "ftp://example.com/notes", "https://", "not a url",
                             "mailto:notes@example.com", "/release-notes"}) {
        // A new page for each text, so an error left by the previous one cannot satisfy the check.
        // The host is shared, and one look at saved after the loop covers all six texts.
        GeneralSettingsModel page(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
        page.setFullReleaseNotesURLString(text);
        page.save();
        EXPECT_EQ(message(page.error()), GeneralSettingsModel::invalidReleaseNotesURLMessage) << text;
        EXPECT_EQ(page.buttonState(), ButtonState::idle);
    }
    EXPECT_TRUE(host.saved.empty());

    GeneralSettingsModel page(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
    // Plain http is accepted as well as https.
    page.setFullReleaseNotesURLString("http://example.com/release-notes");
    page.save();
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(host.saved[0].server()->fullReleaseNotesURL, Url::constant("http://example.com/release-notes"));
}

TEST(GeneralSettings, ALateReplyAfterThePageHasGoneIsDropped) {
    test::ManualClock clock;
    Host host;
    // Held by pointer so that it can be destroyed while its reply still waits in host.replies.
    auto page =
        std::make_unique<GeneralSettingsModel>(serverApp(), host.onSave(), host.onDelete(), clock, serverURL);
    page->save();
    page.reset();
    host.replies[0](serverApp(), nullptr); // must not touch the gone page
    SUCCEED();
}

TEST(GeneralSettings, DeletingGoesThroughTheConfirmation) {
    test::ManualClock clock;
    Host host;
    GeneralSettingsModel page(localAppWithoutReleases(), host.onSave(), host.onDelete(), clock, serverURL);
    page.requestDelete();
    EXPECT_TRUE(page.isDeleteConfirmationPresented());
    page.cancelDelete();
    EXPECT_FALSE(page.isDeleteConfirmationPresented());
    EXPECT_TRUE(host.deleted.empty());

    host.deleteError = std::make_exception_ptr(Error("Not allowed."));
    page.requestDelete();
    page.confirmDelete();
    // The dialog closes even though the delete fails; the error is then shown by the page.
    EXPECT_FALSE(page.isDeleteConfirmationPresented());
    ASSERT_EQ(host.deleted.size(), 1u);
    EXPECT_EQ(message(page.error()), "Not allowed.");

    // With an empty callback, confirming must still close quietly instead of calling it.
    GeneralSettingsModel withoutDelete(localAppWithoutReleases(), host.onSave(), {}, clock, serverURL);
    withoutDelete.requestDelete();
    EXPECT_TRUE(withoutDelete.isDeleteConfirmationPresented());
    withoutDelete.confirmDelete();
    EXPECT_FALSE(withoutDelete.error());
}

} // namespace
} // namespace tarvo
