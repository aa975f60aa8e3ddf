/*
 * Runs ReleaseViewModel against a manual clock and hand-held callbacks, so a test decides when a
 * save or delete is answered and when time passes. Page records what the model sends out and keeps
 * the reply functions; the tests call those with a stored release or an exception and look at the
 * state that follows. Edits, confirmation, sending and the answer are checked in that order,
 * because each step depends on the one before. The last test puts the same model into a
 * ReleaseView and reads the message boxes it opens.
 */
#include "TarvoApp/Release/ReleaseViewModel.hpp"
#include "TarvoApp/Release/ReleaseView.hpp"

#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <QMessageBox>

#include <stdexcept>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The size follows the version, so build 9 has 9000 bytes and two builds differ in id, version and
// size at once. The id must parse as a UUID, since the result is dereferenced unchecked.
Release build(int version, const char* id) {
    Release release = Release::mock();
    release.id = *Uuid::parse(id);
    release.bundleVersion = version;
    release.fileSize = version * 1000;
    return release;
}

const Release r5 = build(5, "00000000-0000-0000-0000-000000000005");
const Release r9 = build(9, "00000000-0000-0000-0000-000000000009");
const Release r7 = build(7, "00000000-0000-0000-0000-000000000007");
const Release stray = build(8, "00000000-0000-0000-0000-000000000008");

// Both callbacks capture this Page, so it must stay where it was built while the model lives.
// Being the last member, the model is destroyed first, before the clock and the vectors it
// reaches.
struct Page {
    ManualClock clock;
    std::vector<Release> saved;
    MainViewDelegate::Reply<Release> pendingSave;
    std::vector<Release> deleted;
    MainViewDelegate::Done pendingDelete;
    std::unique_ptr<ReleaseViewModel> model;

    // The default list is 5, 9, 7, out of order on purpose of the lookup: the release before 7 in
    // the list is 9, yet its previous release must be 5.
    explicit Page(Release release, std::vector<Release> releases = {r5, r9, r7}) {
        application();
        model = std::make_unique<ReleaseViewModel>(
            std::move(release), std::move(releases), *Url::parse("https://example.com/appcast.xml"),
            [this](const Release&, const Release& r, MainViewDelegate::Reply<Release> reply,
                   MainViewDelegate::LockWait) {
                saved.push_back(r);
                pendingSave = std::move(reply);
            },
            [this](const Release& r, MainViewDelegate::Done done, MainViewDelegate::LockWait) {
                deleted.push_back(r);
                pendingDelete = std::move(done);
            },
            clock);
    }
};

} // namespace

TEST(ReleaseViewModel, ThePreviousReleaseIsTheNextLowerBuildOfTheList) {
    struct Case {
        Release release;
        std::optional<Release> previous;
    };
    // Build 9 yields 7, the highest one below it, and 5 has nothing below. The stray build 8 is
    // absent from the list and so gets no previous release, although 7 is lower.
    const std::vector<Case> cases{{r9, r7}, {r7, r5}, {r5, std::nullopt}, {stray, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(Page(c.release).model->previousRelease(), c.previous) << c.release.bundleVersion;
}

TEST(ReleaseViewModel, BetaOwnsTheChannelAndOnlyRealChangesEnableSave) {
    Release named = r9;
    named.channel = "nightly";
    Page p(named);
    EXPECT_FALSE(p.model->release().isBeta());
    ASSERT_EQ(p.model->optionalRows().size(), 1u);
    EXPECT_EQ(p.model->optionalRows()[0], (ReleaseViewModel::Row{"Channel", "nightly"}));
    EXPECT_FALSE(p.model->canSave());
    // Switching beta on overwrites the channel name "nightly", and switching it off clears the
    // channel. The result still differs from the original "nightly", so saving stays possible.
    p.model->setBeta(true);
    EXPECT_EQ(p.model->release().channel, std::optional<std::string>("beta"));
    p.model->setBeta(false);
    EXPECT_FALSE(p.model->release().channel); // the former name does not come back
    EXPECT_TRUE(p.model->canSave());

    Release beta = r9;
    beta.channel = "beta";
    Page b(beta);
    EXPECT_TRUE(b.model->release().isBeta());
    b.model->setBeta(false);
    EXPECT_TRUE(b.model->canSave());
    // Back at the channel it was loaded with, the release equals the original again: changes are
    // judged by comparing values, not by remembering that an edit took place.
    b.model->setBeta(true);
    EXPECT_FALSE(b.model->canSave());

    Page n(r9);
    n.model->setReleaseNotes("**New** notes");
    EXPECT_EQ(n.model->release().releaseNotes, "**New** notes");
    EXPECT_TRUE(n.model->canSave());
    n.model->setReleaseNotes(r9.releaseNotes);
    EXPECT_FALSE(n.model->canSave());
    n.model->requestSave(); // nothing to save: no confirmation
    EXPECT_FALSE(n.model->isSaveConfirmationPresented());
}

TEST(ReleaseViewModel, SavingAsksThenShowsDoneForOneSecondAndAFailureKeepsTheEdits) {
    Page p(r9);
    EXPECT_EQ(p.model->saveToolTip(), "Publishes to your live appcast at https://example.com/appcast.xml");
    p.model->setCritical(true);
    p.model->requestSave();
    ASSERT_TRUE(p.model->isSaveConfirmationPresented());
    // Cancelling sends nothing and keeps the edit, which is why the second request below can ask
    // again without a new change.
    p.model->cancelSave();
    EXPECT_TRUE(p.saved.empty());

    p.model->requestSave();
    p.model->confirmSave();
    ASSERT_EQ(p.saved.size(), 1u);
    EXPECT_TRUE(p.saved[0].isCritical);
    EXPECT_EQ(p.model->buttonState(), HeaderButton::State::loading);
    EXPECT_FALSE(p.model->canSave());
    p.model->confirmSave(); // a second save while one runs does nothing
    EXPECT_EQ(p.saved.size(), 1u);

    Release stored = p.saved[0];
    // The answer differs from what was sent in its update time, so the comparisons below show that
    // the model adopts the returned release both as current and as original.
    stored.updatedAt = Release::Date(std::chrono::seconds(1'800'000'000));
    p.pendingSave({stored, nullptr});
    EXPECT_EQ(p.model->release(), stored);
    EXPECT_EQ(p.model->originalRelease(), stored);
    EXPECT_EQ(p.model->optionalRows().back().label, "Updated");
    EXPECT_EQ(p.model->buttonState(), HeaderButton::State::done);
    // At 999 ms the button still says done; one more millisecond completes the second and returns
    // it to idle.
    p.clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(p.model->buttonState(), HeaderButton::State::done);
    p.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(p.model->buttonState(), HeaderButton::State::idle);
    EXPECT_FALSE(p.model->canSave());

    p.model->setPhasedRollout(true);
    p.model->requestSave();
    p.model->confirmSave();
    // The edit survives the failure and the original remains the last stored release, so the two
    // differ and the user can save again.
    p.pendingSave({std::nullopt, std::make_exception_ptr(std::runtime_error("offline"))});
    EXPECT_TRUE(p.model->error());
    EXPECT_EQ(p.model->buttonState(), HeaderButton::State::idle);
    EXPECT_TRUE(p.model->release().isPhasedRollout);
    EXPECT_TRUE(p.model->canSave());
}

TEST(ReleaseViewModel, DeletingAsksAndAFailureIsShown) {
    Page p(r9);
    p.model->requestDelete();
    EXPECT_TRUE(p.model->isDeleteConfirmationPresented());
    p.model->cancelDelete();
    EXPECT_TRUE(p.deleted.empty());
    p.model->requestDelete();
    p.model->confirmDelete();
    ASSERT_EQ(p.deleted.size(), 1u);
    EXPECT_FALSE(p.model->isDeleteConfirmationPresented());
    p.pendingDelete(std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_TRUE(p.model->error());
    p.model->clearError();

    // An answer after the page has gone reaches nothing.
    p.model->confirmDelete();
    // Page still holds the reply after the model is destroyed, so calling it tests that the reply
    // does not touch the dead model.
    p.model.reset();
    p.pendingDelete(std::make_exception_ptr(std::runtime_error("late")));
}

TEST(ReleaseView, TheConfirmationsShowTheirTitlesInTheDialog) {
    const struct {
        std::function<void(ReleaseViewModel&)> ask;
        const char* name;
        const char* title;
    } cases[] = {
        {[](ReleaseViewModel& m) {
             // A change has to come first, since a save request without one opens no confirmation.
             m.setCritical(true);
             m.requestSave();
         },
         "saveConfirmation", "<b>Update your live appcast?</b>"},
        {[](ReleaseViewModel& m) { m.requestDelete(); }, "deleteConfirmation",
         "<b>Are you sure you want to delete this release?</b>"},
    };
    for (const auto& c : cases) {
        Page p(r7);
        // The reference is taken before ownership moves into the view. It stays valid because the
        // move hands over the pointer, not the object. The view is destroyed before Page, whose
        // clock and callbacks the model uses.
        ReleaseViewModel& model = *p.model;
        ReleaseView view(std::move(p.model));
        c.ask(model);
        auto* box = view.findChild<QMessageBox*>(c.name);
        ASSERT_TRUE(box) << c.name;
        EXPECT_EQ(box->text(), c.title);
    }
}
