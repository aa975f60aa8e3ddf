/*
 * Checks how edits to a local app's storage settings reach the store: one save runs at a time and
 * the newest edit waits behind it. A save hands over an edit function that is applied to the app
 * as stored at that moment, so changes made elsewhere survive. A fake store holds the completion
 * callbacks until a test ends the saves; the quit test runs them through FinishBeforeQuit instead.
 * The wrapper tests drive the same path from the page's form and also destroy the page while a
 * save runs.
 */
#include "Settings/S3/LocalSettingsModel.hpp"
#include "Settings/S3/LocalSettingsWrapper.hpp"
#include "Settings/S3/S3SettingsView.hpp"
#include "TarvoCLI/MemoryKeyChain.hpp"
#include "TarvoUI/Kit/ErrorText.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

namespace tarvo {
namespace {

// The endpoint is a parameter because its scheme matters: the wrapper tests pass one without https
// and expect a save on opening.
LocalApp localApp(std::optional<std::string> endpoint = "https://s3.example.com") {
    LocalApp app = LocalApp::mock();
    app.bundleIdentifier = "com.example.Local";
    app.storage.s3.endpoint = endpoint ? Url::parse(*endpoint) : std::nullopt;
    return app;
}

/// A store of one app whose saves wait until the test ends them.
struct Saves {
    struct Pending {
        /// The stored app as the save left it.
        LocalApp app;
        // Ends the save: a null pointer means success, an exception means failure.
        std::function<void(std::exception_ptr)> done;
    };
    LocalApp stored = localApp();
    std::vector<Pending> calls;
    /// Ends save `i`; a copy runs, since ending one may start the next.
    void finish(std::size_t i, std::exception_ptr error = nullptr) {
        // The next save is appended to the vector that holds this function. Growing it can move
        // the elements, which would destroy the function in the middle of its own call if it ran
        // in place.
        auto done = calls.at(i).done;
        done(error);
    }
    LocalSettingsModel::Save action() {
        return [this](const Uuid& id, std::function<void(LocalApp&)> edit,
                      std::function<void(std::exception_ptr)> done) {
            EXPECT_EQ(id, stored.id);
            // The edit takes effect at once, even for a save that a test later ends with an error.
            edit(stored);
            calls.push_back({stored, std::move(done)});
        };
    }
};

S3Configuration withBucket(const LocalApp& app, const std::string& bucket) {
    S3Configuration configuration = app.storage.s3;
    configuration.bucket = bucket;
    return configuration;
}

TEST(LocalSettings, SavesOneAfterAnotherWithOnlyTheNewestWaiting) {
    Saves saves;
    LocalSettingsModel model(localApp(), saves.action());
    // Setting the configuration the model already has is no change and starts no save.
    model.setConfiguration(model.app().storage.s3);
    EXPECT_TRUE(saves.calls.empty());

    model.setConfiguration(withBucket(model.app(), "a"));
    model.setConfiguration(withBucket(model.app(), "ab"));
    // The first edit goes out at once and holds the slot. The second waits and is replaced by this
    // one, so three edits cost two saves: a, then abc.
    model.setConfiguration(withBucket(model.app(), "abc"));
    ASSERT_EQ(saves.calls.size(), 1u);
    EXPECT_EQ(saves.calls[0].app.storage.s3.bucket, "a");
    saves.finish(0);
    ASSERT_EQ(saves.calls.size(), 2u);
    EXPECT_EQ(saves.calls[1].app.storage.s3.bucket, "abc");
    saves.finish(1);
    EXPECT_EQ(saves.calls.size(), 2u);
    EXPECT_FALSE(model.isSaving());
}

TEST(LocalSettings, AQuitWhileASaveWaitsStillStoresTheNewestCopy) {
    test::application();
    // The saves run where quit waits for them; the first one waits for the settings file, which
    // another program holds while the user types on and quits.
    std::promise<void> unlock;
    // Shared, because both the first save and the one that follows it wait on the same promise.
    std::shared_future<void> unlocked = unlock.get_future().share();
    std::mutex lock;
    std::vector<std::string> stored;
    auto save = [&](const Uuid&, std::function<void(LocalApp&)> edit,
                    std::function<void(std::exception_ptr)> done) {
        // The edit is captured by value since the work may run after the save function has
        // returned. The mutex and the list are captured by reference, so the drain below has to
        // finish before the test leaves.
        FinishBeforeQuit::run(
            [&, unlocked, edit] {
                unlocked.wait();
                LocalApp app = localApp();
                edit(app);
                std::lock_guard guard(lock);
                stored.push_back(app.storage.s3.bucket);
            },
            [done] { done(nullptr); });
    };
    auto model = std::make_unique<LocalSettingsModel>(localApp(), save);
    model->setConfiguration(withBucket(model->app(), "a"));
    model->setConfiguration(withBucket(model->app(), "ab"));
    model->setConfiguration(withBucket(model->app(), "abc"));
    // At this point a is blocked and abc waits behind it. The model goes before the promise is
    // set, so the waiting save has to start without it.
    model.reset(); // quit closes the window
    unlock.set_value();
    // The drain must cover abc too, although that save starts from the completion of a.
    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    std::lock_guard guard(lock);
    EXPECT_EQ(stored, (std::vector<std::string>{"a", "abc"}));
}

TEST(LocalSettings, AFailedSaveIsShownAndKeepsTheEdit) {
    Saves saves;
    LocalSettingsModel model(localApp(), saves.action());
    model.setConfiguration(withBucket(model.app(), "edited"));
    saves.finish(0, std::make_exception_ptr(Error("The app could not be saved.")));
    ASSERT_TRUE(model.error());
    EXPECT_EQ(alertMessage(model.error()), "The app could not be saved.");
    EXPECT_EQ(model.app().storage.s3.bucket, "edited");
    model.clearError();
    // A failed save gives up its slot, so the next edit goes out at once instead of waiting.
    model.setConfiguration(withBucket(model.app(), "edited2"));
    EXPECT_EQ(saves.calls.size(), 2u);
}

TEST(LocalSettings, ASaveSetsOnlyTheMembersThePageChangedOnTheStoredApp) {
    Saves saves;
    LocalSettingsModel model(localApp(), saves.action());
    // Changed elsewhere (the command line) after the page was opened.
    saves.stored.storage.s3.region = "eu-west-1";
    saves.stored.edDSAPublicKey = "elsewhere";

    // Kept to undo the edit by hand after the failure, because the fake store has already applied
    // it by then.
    const std::string bucket = model.app().storage.s3.bucket;
    model.setConfiguration(withBucket(model.app(), "a"));
    saves.finish(0, std::make_exception_ptr(Error("The app could not be saved.")));
    saves.stored.storage.s3.bucket = bucket; // the failed save stored nothing
    S3Configuration prefixed = model.app().storage.s3;
    prefixed.pathPrefix = "builds";
    model.setConfiguration(prefixed);
    ASSERT_EQ(saves.calls.size(), 2u);
    saves.finish(1);
    // The failed save's member is set again with the next one's; the others stay as stored.
    EXPECT_EQ(saves.stored.storage.s3.bucket, "a");
    EXPECT_EQ(saves.stored.storage.s3.pathPrefix, "builds");
    EXPECT_EQ(saves.stored.storage.s3.region, "eu-west-1");
    EXPECT_EQ(saves.stored.edDSAPublicKey, "elsewhere");

    // Once stored, a member is not set again by a later save of another member.
    saves.stored.storage.s3.bucket = "renamed-elsewhere";
    // The page still shows a as the bucket while the store has another name. Writing the page's
    // whole configuration would put a back, so the save may set the appcast path alone.
    S3Configuration again = model.app().storage.s3;
    again.appcastPath = "beta.xml";
    model.setConfiguration(again);
    saves.finish(2);
    EXPECT_EQ(saves.stored.storage.s3.bucket, "renamed-elsewhere");
    EXPECT_EQ(saves.stored.storage.s3.appcastPath, "beta.xml");
}

// Shows the wrapper over a fake store. The page is declared last and so destroyed first, which
// matters because its save function points into the saves.
struct Page {
    std::shared_ptr<test::MemoryKeyChain> keyChain = std::make_shared<test::MemoryKeyChain>();
    Saves saves;
    std::unique_ptr<LocalSettingsWrapper> page;
    explicit Page(LocalApp app) {
        test::application();
        // The store gets its copy before the app is moved into the page. Both must have the same
        // id, which the fake save checks.
        saves.stored = app;
        page = std::make_unique<LocalSettingsWrapper>(
            keyChain, std::move(app), saves.action(), nullptr,
            [](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)>) {});
        page->show();
    }
};

TEST(LocalSettingsWrapper, OpeningSavesOnlyWhenTheStoredEndpointLacksAScheme) {
    Page withScheme(localApp());
    EXPECT_TRUE(withScheme.saves.calls.empty());

    Page bare(localApp("s3.example.com"));
    ASSERT_EQ(bare.saves.calls.size(), 1u);
    EXPECT_EQ(bare.saves.calls[0].app.storage.s3.endpoint->text(), "https://s3.example.com");
}

TEST(LocalSettingsWrapper, ConfigurationEditsSaveTheAppAndCredentialEditsDoNot) {
    Page page(localApp());
    S3SettingsModel& form = page.page->form()->model();
    // The credentials are not part of the configuration saved with the app, so typing them must
    // not start a save.
    form.setAccessKeyID("AKIA");
    form.setSecretAccessKey("secret");
    EXPECT_TRUE(page.saves.calls.empty());
    form.setPathPrefix("builds");
    ASSERT_EQ(page.saves.calls.size(), 1u);
    EXPECT_EQ(page.saves.calls[0].app.storage.s3.pathPrefix, "builds");
    page.saves.finish(0);
    // An emptied field is stored as no prefix at all, not as an empty text.
    form.setPathPrefix("");
    ASSERT_EQ(page.saves.calls.size(), 2u);
    EXPECT_EQ(page.saves.calls[1].app.storage.s3.pathPrefix, std::nullopt);

    // An answer after the page has gone reaches nothing.
    auto late = page.saves.calls[1].done;
    page.page.reset();
    late(std::make_exception_ptr(Error("late")));
}

TEST(LocalSettingsWrapper, LeavingThePageDuringASaveStillSavesTheNewestCopy) {
    Page page(localApp());
    S3SettingsModel& form = page.page->form()->model();
    form.setRegion("us-east-1a");
    form.setRegion("us-east-1ab");
    form.setRegion("us-east-1abc");
    ASSERT_EQ(page.saves.calls.size(), 1u);

    // The region ending in 1a is being saved and the one ending in 1abc waits. The waiting copy
    // has to outlive the page, since it is sent when the first save ends.
    page.page.reset(); // the user opens another page while the first save runs
    page.saves.finish(0);
    ASSERT_EQ(page.saves.calls.size(), 2u);
    EXPECT_EQ(page.saves.calls[1].app.storage.s3.region, "us-east-1abc");
    page.saves.finish(1, std::make_exception_ptr(Error("late"))); // a failure goes nowhere
    EXPECT_EQ(page.saves.calls.size(), 2u);
}

} // namespace
} // namespace tarvo
