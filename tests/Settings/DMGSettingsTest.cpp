/*
 * Verifies that the DMG settings page reads and writes its two flags inside the larger release
 * settings record of one app. Each test seeds a mock store, calls loadSettings, flips a switch and
 * compares what the store then holds. The rules at stake are that other fields survive a save,
 * that a missing or unreadable record is not replaced, and that a failed write does not lose the
 * user's choice. The last model test moves writes to a worker and holds one back, so that loading
 * has to take a waiting change into account.
 */
#include "Settings/DMG/DMGSettingsModel.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tarvo {
namespace {

const std::string bundle = "com.example.Quarry";

// Records from here differ in the two flags alone, so comparing whole records also proves that
// identity, profile and background were left untouched.
ReleaseSettings record(bool dmgEnabled, std::optional<bool> showWatermark) {
    return ReleaseSettings{CodesignIdentity{"ABC123", "Developer ID Application: Jane Doe (TEAM1)", "TEAM1"},
                           "notary", dmgEnabled, showWatermark,
                           Url::constant("file:///backgrounds/quarry.png")};
}

// The model is constructed before the record is stored, so it sees the record only once
// loadSettings runs. storage has to be declared first because model is initialised from it.
struct Page {
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();
    DMGSettingsModel model{bundle, storage};

    explicit Page(std::optional<ReleaseSettings> stored) {
        if (stored)
            storage->setReleaseSettings(stored, bundle);
    }
    std::optional<ReleaseSettings> stored() const { return storage->getReleaseSettings(bundle); }
};

TEST(DMGSettings, LoadingMirrorsTheRecordAndWritesBackAMissingWatermarkChoice) {
    struct Case {
        std::optional<ReleaseSettings> stored;
        bool dmgEnabled, showWatermark, watermarkCard, warning;
        // What the store holds after loading alone. In the third case the missing watermark choice
        // is written back as false. In the last there is no record: the switch shows on, the
        // identity warning appears and nothing is stored.
        std::optional<ReleaseSettings> afterLoad;
    } cases[] = {
        {record(true, true), true, true, true, false, record(true, true)},
        {record(false, false), false, false, false, false, record(false, false)},
        {record(true, std::nullopt), true, false, true, false, record(true, false)},
        {std::nullopt, true, false, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        Page page(c.stored);
        page.model.loadSettings();
        EXPECT_EQ(page.model.dmgEnabled(), c.dmgEnabled);
        EXPECT_EQ(page.model.showWatermark(), c.showWatermark);
        EXPECT_EQ(page.model.showsWatermarkCard(), c.watermarkCard);
        EXPECT_EQ(page.model.needsCodesignIdentity(), c.warning);
        EXPECT_EQ(page.stored(), c.afterLoad);
    }
}

TEST(DMGSettings, ARecordThatCannotBeReadIsSaidAndNeverWrittenOver) {
    Page page(std::nullopt);
    const std::string newer =
        R"({"codesignIdentity":{"name":"x","hash":"AB"},"keychainProfile":"p","dmgEnabled":"always"})";
    // Stored as raw bytes under the record's own key. dmgEnabled holds text where a flag belongs,
    // so the record as a whole cannot be read.
    page.storage->setData(StorageControllerProtocol::releaseSettingsKey(bundle), newer);
    page.model.loadSettings();
    ASSERT_TRUE(page.model.unreadableNotice());
    EXPECT_EQ(*page.model.unreadableNotice(),
              "The stored value releaseSettings.com.example.Quarry in the Tarvo "
              "settings cannot be read (it may come from a newer version of Tarvo, "
              "or be damaged); it is kept as it is.");
    // Not the form for an app without settings: no hint to add an identity, no switch to use.
    EXPECT_FALSE(page.model.needsCodesignIdentity());
    EXPECT_FALSE(page.model.isDmgSwitchEnabled());
    EXPECT_FALSE(page.model.showsWatermarkCard());
    // Called although the switch is disabled: the setters themselves must refuse, or the
    // unreadable bytes would be lost.
    page.model.setDmgEnabled(false);
    page.model.setShowWatermark(true);
    EXPECT_EQ(page.storage->data(StorageControllerProtocol::releaseSettingsKey(bundle)), newer);
}

TEST(DMGSettings, EachSwitchStoresBothFlagsAndNothingElse) {
    Page page(record(false, std::nullopt));
    page.model.loadSettings();
    // The watermark choice was missing, and load had filled it in as false; this save stores both
    // flags together.
    page.model.setDmgEnabled(true);
    EXPECT_EQ(page.stored(), record(true, false));
    EXPECT_TRUE(page.model.showsWatermarkCard());
    page.model.setShowWatermark(true);
    EXPECT_EQ(page.stored(), record(true, true));
    // Turning the disk image off hides the watermark card; the stored choice stays.
    page.model.setDmgEnabled(false);
    EXPECT_FALSE(page.model.showsWatermarkCard());
    EXPECT_EQ(page.stored(), record(false, true));
}

TEST(DMGSettings, ASaveKeepsWhatAnotherPageStoredSinceLoading) {
    Page page(record(true, false));
    page.model.loadSettings();
    ReleaseSettings changed = record(true, false);
    changed.keychainProfile = "new-profile";
    changed.codesignIdentity.hash = "DEF456";
    // Changes the store behind the loaded model. The next save must start from the record as it is
    // now; writing back the copy from load would restore the old profile and hash.
    page.storage->setReleaseSettings(changed, bundle);

    page.model.setShowWatermark(true);
    changed.showWatermark = true;
    EXPECT_EQ(page.stored(), changed);
}

TEST(DMGSettings, WithoutARecordNothingIsStoredAndTheSwitchCannotComeBackOn) {
    Page page(std::nullopt);
    page.model.loadSettings();
    EXPECT_TRUE(page.model.isDmgSwitchEnabled());
    // Off works once. With no record to keep the choice, the switch then stays disabled until the
    // page is loaded again.
    page.model.setDmgEnabled(false);
    EXPECT_FALSE(page.model.isDmgSwitchEnabled());
    EXPECT_FALSE(page.model.showsWatermarkCard());
    // Looks at the whole store, so a write under any other key would show as well.
    EXPECT_TRUE(page.storage->storage.empty());
    // Shown again: on again.
    page.model.loadSettings();
    EXPECT_TRUE(page.model.dmgEnabled());
    EXPECT_TRUE(page.storage->storage.empty());
}

TEST(DMGSettings, AFailingStoreIsIgnoredAndTheNextChangeWritesBothFlags) {
    class FailingOnce : public MockStorageController {
    public:
        bool fail = false;
        void setData(const std::string& key, std::string bytes) override {
            if (fail) {
                // Cleared before throwing, so exactly one write fails and the next one goes
                // through.
                fail = false;
                throw std::runtime_error("disk full");
            }
            MockStorageController::setData(key, std::move(bytes));
        }
    };
    auto storage = std::make_shared<FailingOnce>();
    storage->setReleaseSettings(record(true, false), bundle);
    DMGSettingsModel model(bundle, storage);
    model.loadSettings();
    // Armed after the record is seeded and loaded, so that the failure hits the save below.
    storage->fail = true;
    model.setShowWatermark(true);
    EXPECT_TRUE(model.showWatermark());
    EXPECT_EQ(storage->getReleaseSettings(bundle), record(true, false));
    // The failed watermark choice is still in the model, and this save carries it along: the store
    // goes from (true, false) straight to (false, true).
    model.setDmgEnabled(false);
    EXPECT_EQ(storage->getReleaseSettings(bundle), record(false, true));
}

TEST(DMGSettings, APageThatComesBackWhileItsChangeWaitsShowsThatChange) {
    test::application();
    SettingsWrites::useWorker();
    struct Immediate {
        // Switches the worker off again in a destructor, so later tests get immediate writes even
        // if an assertion leaves this test early.
        ~Immediate() { SettingsWrites::useWorker(false); }
    } immediate;
    /// A store whose next write waits, as behind another program's hold on the settings file.
    class Held : public MockStorageController {
    public:
        std::shared_future<void> letGo;
        std::atomic<bool> hold = false;
        void setData(const std::string& key, std::string bytes) override {
            // exchange lets a single write wait and resets the flag in the same step, as the
            // worker and the test both use it. The time limit keeps a broken test from hanging for
            // good.
            if (hold.exchange(false))
                letGo.wait_for(std::chrono::seconds(60));
            MockStorageController::setData(key, std::move(bytes));
        }
    };
    auto storage = std::make_shared<Held>();
    storage->setReleaseSettings(record(true, false), bundle);
    std::promise<void> letGo;
    storage->letGo = letGo.get_future().share();

    DMGSettingsModel first(bundle, storage);
    first.loadSettings();
    // Anything still queued from loading must finish first, or it could use up the hold meant for
    // the next write.
    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    storage->hold = true;
    first.setDmgEnabled(false);
    DMGSettingsModel again(bundle, storage);
    // The store still says true at this point; the false is known only from the waiting write.
    again.loadSettings();
    // Must come before the drain, which would otherwise wait for a write that nobody lets go.
    letGo.set_value();
    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    EXPECT_FALSE(again.dmgEnabled());
    EXPECT_EQ(storage->getReleaseSettings(bundle), record(false, false));
}

TEST(DMGSettings, TheWatermarkDescriptionQuotesTheBackgroundsLine) {
    EXPECT_EQ(DMGSettingsModel::watermarkDescription(),
              "Show \"`Built with tarvo.example`\" watermark on the DMG background.");
}

} // namespace
} // namespace tarvo
