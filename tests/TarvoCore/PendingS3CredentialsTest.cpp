/*
 * Checks how leftover S3 keys are cleared from the keychain when a setup ended without storing its
 * app. The storage holds a list of bundle identifiers as the record, and settle weighs each
 * recorded key against the stored app list. Both the storage and the keychain are in-memory
 * doubles, so the tests can read back what is left in either one.
 */
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"

#include "../TarvoCLI/MemoryKeyChain.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/SetupTurn.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const std::string bundle = "com.example.Cut";

// Each call takes a fresh id, so two entries joined into one list differ in id as well as in
// bundle identifier.
std::string storedApp(const std::string& bundleIdentifier) {
    LocalApp app = LocalApp::mock();
    app.id = Uuid::random();
    app.bundleIdentifier = bundleIdentifier;
    return json::dump(json::encode(app, json::DateCoding::secondsSinceReferenceDate));
}

} // namespace

TEST(PendingS3Credentials, ASettledKeyStaysOnlyWhereTheListMayHoldItsApp) {
    struct Case {
        std::string name;
        std::optional<std::string> list; // the stored list of self-hosted apps
        bool keyKept;
        bool recordKept;
    };
    const std::string ours = storedApp(bundle);
    const std::string other = storedApp("com.example.Other");
    // The bundle identifier stays readable here even though the storage kind is unknown, and that
    // is enough to tell whose entry it is.
    const std::string newerOurs = R"({"bundleIdentifier":"com.example.Cut","storage":{"future":{}}})";
    const std::string newerOther = R"({"bundleIdentifier":"com.example.Other","storage":{"future":{}}})";
    // Three results are possible: the key and record both go, the key stays while the record goes
    // because the app is there, or both stay because the list cannot rule the app out.
    const std::vector<Case> cases = {
        {"no list", std::nullopt, false, false},
        {"another app only", "[" + other + "]", false, false},
        {"the app", "[" + other + "," + ours + "]", true, false},
        {"an entry of the app this version cannot read", "[" + other + "," + newerOurs + "]", true, false},
        {"an entry of another app this version cannot read", "[" + newerOther + "]", false, false},
        {"an entry that names no app", R"([{"version":9}])", true, true},
        {"a list that cannot be read", R"({"apps":[]})", true, true},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.name);
        MockStorageController storage;
        MemoryKeyChain keyChain;
        if (expected.list)
            storage.setData(LocalAppRepository::storageKey, *expected.list);
        // The record is written directly, as if an earlier run had left it behind.
        storage.set(std::vector<std::string>{bundle}, PendingS3Credentials::storageKey);
        keyChain.setS3Credentials({"AKIA", SecretText("secret")}, bundle);
        // Being optional, this also catches a settle that would create a list where there was
        // none.
        const std::optional<std::string> listBefore = storage.data(LocalAppRepository::storageKey);

        PendingS3Credentials::settle(storage, keyChain);
        EXPECT_EQ(keyChain.credentials.contains(bundle), expected.keyKept);
        EXPECT_EQ(storage.data(PendingS3Credentials::storageKey).has_value(), expected.recordKept);
        EXPECT_EQ(storage.data(LocalAppRepository::storageKey), listBefore); // never touched
    }
}

TEST(PendingS3Credentials, ASetupStillStoringItsAppIsPassedOverUntilItsTurnIsFree) {
    MockStorageController storage;
    MemoryKeyChain keyChain;
    storage.set(std::vector<std::string>{bundle, "com.example.Free"}, PendingS3Credentials::storageKey);
    keyChain.setS3Credentials({"AKIA", SecretText("secret")}, bundle);
    keyChain.setS3Credentials({"AKIA", SecretText("secret")}, "com.example.Free");
    {
        // While this object lives the turn for the bundle is taken, so settle must skip that
        // identifier and still handle the free one.
        const SetupTurn storing(bundle);
        PendingS3Credentials::settle(storage, keyChain);
        EXPECT_TRUE(keyChain.credentials.contains(bundle));
        EXPECT_FALSE(keyChain.credentials.contains("com.example.Free"));
        // The record shrinks from two identifiers to the one skipped.
        EXPECT_EQ(storage.get<std::vector<std::string>>(PendingS3Credentials::storageKey),
                  std::vector<std::string>{bundle});
    }
    // The turn ended with the scope above, and no app list is stored, so the remaining key goes
    // too.
    PendingS3Credentials::settle(storage, keyChain);
    EXPECT_FALSE(keyChain.credentials.contains(bundle));
    EXPECT_FALSE(storage.data(PendingS3Credentials::storageKey));
}

TEST(PendingS3Credentials, AKeychainThatRefusesTheRemovalKeepsTheRecordForTheNextRun) {
    MockStorageController storage;
    MemoryKeyChain keyChain;
    keyChain.setS3Credentials({"AKIA", SecretText("secret")}, bundle);
    {
        PendingS3Credentials pending(storage, keyChain, bundle);
        // Set after the key is stored and before the scope ends, so the refusal hits the removal
        // made when pending is destroyed.
        keyChain.writeFailure = KeychainError::interactionNotAllowed();
    } // ended without its app: the key cannot go now
    EXPECT_TRUE(keyChain.credentials.contains(bundle));
    // The test never writes this record itself, so it comes from the pending object.
    EXPECT_TRUE(storage.data(PendingS3Credentials::storageKey));
    keyChain.writeFailure.reset();
    PendingS3Credentials::settle(storage, keyChain);
    EXPECT_FALSE(keyChain.credentials.contains(bundle));
    EXPECT_FALSE(storage.data(PendingS3Credentials::storageKey));
}
