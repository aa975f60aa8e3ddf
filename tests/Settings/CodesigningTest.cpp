#include "Settings/Codesigning/AppReleaseSettingsModel.hpp"
#include "Settings/Codesigning/CodesignIdentityPickerModel.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoNotarization/Codesigner.hpp"

#include "BlockingRunners.hpp"
#include "support/StandIns.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using test::HeldRunner;
using test::runAtOnce;
using Content = CodesignIdentityPickerModel::Content;

const std::string bundle = "com.example.Quarry";
// The first field is the certificate's hash as the security tool lists it, followed by the name
// and the team. Names can repeat between certificates, so the hash is what tells identities apart.
const CodesignIdentity jane{"BB", "Developer ID Application: Jane (TEAM000001)", "TEAM000001"};
const CodesignIdentity joe{"DD", "Developer ID Application: Joe (TEAM000002)", "TEAM000002"};

// An exception_ptr can be read only by rethrowing it. The pointer must not be null, and an error
// not derived from std::exception would escape from here.
std::string message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(CodesignIdentityPicker, OffersTheDeveloperIDIdentitiesOfSecurityInItsOrder) {
    test::StandIns tools;
    tools.install("security", {{.out = "  1) AA \"Apple Development: Jane (TEAM000001)\"\n"
                                       "  2) DD \"Developer ID Application: Joe (TEAM000002)\"\n"
                                       "  3) CC \"Developer ID Installer: Jane (TEAM000001)\"\n"
                                       "  4) BB \"Developer ID Application: Jane (TEAM000001)\"\n"
                                       "  5) EE \"Developer ID Application: Jane (TEAM000001)\"\n"
                                       "     5 valid identities found\n"}});
    std::vector<CodesignIdentity> chosen;
    CodesignIdentityPickerModel picker([&](const CodesignIdentity& identity) { chosen.push_back(identity); },
                                       Codesigner::developerIDIdentities, runAtOnce);
    EXPECT_EQ(picker.content(), Content::loading);
    picker.appeared();
    EXPECT_EQ(picker.content(), Content::picker);
    // Same name and team as jane but another hash, as after a certificate's renewal.
    const CodesignIdentity renewed{"EE", jane.name, jane.teamID};
    EXPECT_EQ(picker.availableIdentities(), (std::vector<CodesignIdentity>{joe, jane, renewed}));
    // Nothing is chosen for the user, and a chosen identity that is no longer listed stays chosen.
    EXPECT_FALSE(picker.selection());
    // Setting the selection only shows what is already stored. It must not call the callback,
    // which is kept for a choice made by the user.
    picker.setSelection(CodesignIdentity{"GONE", jane.name, jane.teamID});
    EXPECT_FALSE(picker.selectedIndex());
    EXPECT_TRUE(chosen.empty());
    // Two items with one name: each writes its own hash.
    picker.choose(2);
    // Entries 1 and 2 share name and team, so a search by name would stop at 1.
    EXPECT_EQ(picker.selectedIndex(), 2u);
    picker.choose(1);
    EXPECT_EQ(chosen, (std::vector<CodesignIdentity>{renewed, jane}));
}

TEST(CodesignIdentityPicker, NoCertificateIsNoErrorAndAFailingLookupShowsSecuritysError) {
    {
        test::StandIns tools;
        // The tool succeeds and lists nothing, which is a valid answer and not an error.
        tools.install("security", {{.out = "     0 valid identities found\n"}});
        CodesignIdentityPickerModel picker({}, Codesigner::developerIDIdentities, runAtOnce);
        picker.appeared();
        EXPECT_EQ(picker.content(), Content::noCertificates);
        EXPECT_FALSE(picker.error());
    }
    test::StandIns tools;
    // Here the tool fails: the exit code is 1 and the reason stands in its error output, which
    // must reach the user behind the model's own introduction.
    tools.install(
        "security",
        {{.err = "SecKeychainSearchCopyNext: The specified keychain could not be found.", .exitCode = 1}});
    CodesignIdentityPickerModel picker({}, Codesigner::developerIDIdentities, runAtOnce);
    // Stands for an identity stored earlier. The failed lookup must not clear it.
    picker.setSelection(jane);
    picker.appeared();
    EXPECT_EQ(message(picker.error()),
              "Failed to discover codesigning identities: SecKeychainSearchCopyNext: The "
              "specified keychain could not be found.");
    EXPECT_EQ(picker.content(), Content::noCertificates);
    EXPECT_EQ(picker.selection(), jane);
    picker.clearError();
    EXPECT_FALSE(picker.error());
    // Clearing the error does not bring back the loading state, as no new lookup has begun.
    EXPECT_EQ(picker.content(), Content::noCertificates);
}

TEST(CodesignIdentityPicker, ALookupDroppedByTheCardGoingAwayIsNotShownAndLoadingShowsOnlyOnce) {
    HeldRunner held;
    int lookups = 0;
    CodesignIdentityPickerModel picker(
        {},
        [&] {
            // The counter follows the order in which the lookups run, not the order in which they
            // were requested: the first to run finds one identity, the later ones find two.
            ++lookups;
            return lookups == 1 ? std::vector<CodesignIdentity>{jane}
                                : std::vector<CodesignIdentity>{jane, joe};
        },
        held.runner());
    picker.appeared();
    picker.disappeared();
    picker.appeared();
    // Runs the second request first, so it is lookup number 1 and yields jane alone. The dropped
    // request stays at index 0 and, when run next, yields two identities; a list that grew to two
    // would show that its late answer was accepted.
    held.finish(1);
    EXPECT_EQ(picker.availableIdentities().size(), 1u);
    held.finish(0); // the dropped one answers last
    EXPECT_EQ(picker.availableIdentities().size(), 1u);
    picker.appeared();
    EXPECT_EQ(picker.content(), Content::picker); // the earlier list stays while the new lookup runs
}

struct Page {
    std::shared_ptr<MockStorageController> storage = std::make_shared<MockStorageController>();
    AppReleaseSettingsModel model{bundle, storage};
    // Reads the record back from the storage rather than from the model, so the tests see what was
    // really saved.
    std::optional<ReleaseSettings> stored() const { return storage->getReleaseSettings(bundle); }
};

TEST(AppReleaseSettings, WithoutStoredSettingsTheFirstChosenIdentityCreatesThem) {
    Page page;
    page.model.loadSettings();
    EXPECT_FALSE(page.model.selectedIdentity());
    EXPECT_EQ(page.model.keychainProfile(), "");
    // Without an identity there is no record to hold the profile, so it stays in the model.
    // Choosing an identity then writes both, with the spaces around the profile unchanged.
    page.model.setKeychainProfile(" notary ");
    EXPECT_TRUE(page.storage->storage.empty());
    page.model.setSelectedIdentity(jane);
    EXPECT_EQ(page.stored(), (ReleaseSettings{jane, " notary ", true, std::nullopt, std::nullopt}));
}

TEST(AppReleaseSettings, EditsChangeOnlyTheirOwnFieldOfTheStoredSettings) {
    Page page;
    // The last three fields differ from those of a newly created record (true and two empty ones),
    // so an edit that rebuilt the record instead of changing one field would be noticed.
    const ReleaseSettings original{jane, "notary", false, true, Url::constant("file:///bg.png")};
    page.storage->setReleaseSettings(original, bundle);
    page.model.loadSettings();
    EXPECT_EQ(page.model.selectedIdentity(), jane);
    EXPECT_EQ(page.model.keychainProfile(), "notary");
    EXPECT_EQ(page.stored(), original);

    // An emptied profile is saved as an empty string; it does not remove the record.
    page.model.setKeychainProfile("");
    EXPECT_EQ(page.stored(), (ReleaseSettings{jane, "", false, true, Url::constant("file:///bg.png")}));
    page.model.setSelectedIdentity(joe);
    EXPECT_EQ(page.stored(), (ReleaseSettings{joe, "", false, true, Url::constant("file:///bg.png")}));
}

TEST(AppReleaseSettings, UnreadableSettingsCountAsNoneAndAreKept) {
    // Another version's record, or a damaged one: a choice here would replace the settings of
    // the DMG page too, so it is not written over.
    Page page;
    const std::string key = StorageControllerProtocol::releaseSettingsKey(bundle);
    // The JSON object is cut off after its key, so it cannot be read. The identity chosen below
    // must leave these exact bytes in place.
    page.storage->setData(key, "{\"broken\":");
    page.model.loadSettings();
    EXPECT_FALSE(page.model.selectedIdentity());
    page.model.setSelectedIdentity(joe);
    EXPECT_EQ(page.storage->storage.at(key), "{\"broken\":");
}

TEST(AppReleaseSettings, TheExplanationLinksToTheHelpPages) {
    const std::string text = AppReleaseSettingsModel::explanation();
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this sentence.
    EXPECT_EQ(
        text.rfind("Tarvo's codesigning settings are required for advanced but **optional** features like "
                   "[automatic DMG creation](",
                   0),
        0u);
    EXPECT_NE(text.find("dmg-creation) and the [Xcode post-archive action]("), std::string::npos);
    EXPECT_NE(text.find("xcode-post-archive-action)."), std::string::npos);
}

} // namespace
} // namespace tarvo
