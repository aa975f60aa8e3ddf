/*
 * Runs the setup command against an in-memory keychain, a service behind the runner and settings
 * that the tests read back, then checks the text printed and what was left in each store. The
 * fixture's hook hands its current keychain to every run, so a test can swap in one that stalls,
 * cuts the run off or starts empty. Tables of cases reset the stores before each round, because
 * the settings outlive a single run. Most checks tie three places together: the public key
 * printed, the private key in the keychain and the app entry in the settings or on the service. A
 * run that fails must leave those places agreeing with each other.
 */
#include "MemoryKeyChain.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "support/ForwardingProxy.hpp"

#include <thread>

#include "Ed25519/PrivateKey.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"
#include "support/SettingsFixture.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <sodium.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

// The identifier that setup reads from the bundle built by the fixture. Keychain entries, stored
// apps and service lookups are all checked under it.
const std::string bundleId = "com.example.Example";

// A complete set of storage answers, so a run without a terminal has nothing to ask about storage.
// It names no update key on purpose: tests add the key options they need, and with no key stored
// or offered, setup makes a new one.
std::vector<std::string> s3Options() {
    return {"--hosting",
            "s3",
            "--s3-bucket",
            "releases-bucket",
            "--s3-region",
            "eu-west-1",
            "--s3-public-url",
            "https://cdn.test",
            "--s3-path-prefix",
            "releases",
            "--s3-endpoint",
            "https://s3.test",
            "--s3-access-key-id",
            "K",
            "--s3-secret-access-key",
            "S"};
}

/// The legacy 96-byte form of a key: the clamped SHA-512 of its seed, then its public key.
std::vector<std::uint8_t> legacyForm(const PrivateKey& key) {
    // The seed is hashed as raw bytes; its 64-byte digest fills the first two thirds of the
    // result.
    const auto seed = key.rawRepresentation();
    std::vector<std::uint8_t> raw(64);
    crypto_hash_sha512(raw.data(), seed.data(), seed.size());
    // Clamping touches only the scalar in bytes 0 to 31: the low three bits of its first byte are
    // cleared, and in its last byte bit 7 is cleared and bit 6 set. Without it the bytes would not
    // be a usable expanded private key. Bytes 32 to 63 stay as hashed.
    raw[0] &= 248;
    raw[31] &= 127;
    raw[31] |= 64;
    const auto publicKey = key.publicKey().rawRepresentation();
    // The public key lands in bytes 64 to 95. A test below relies on this layout to damage the
    // public half alone.
    raw.insert(raw.end(), publicKey.begin(), publicKey.end());
    return raw;
}

// Holds what one test's runs share. Member order matters: `app` is built inside `dir`, so `dir`
// must be declared before it.
struct Setup : testing::Test {
    TempDir dir;
    ServiceBackedRunner runner;
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    fs::path app = makeApp(dir, "build/Example.app");

    Setup() {
        // Captures the fixture, not the pointer, so the hook looks up `keyChain` at each call.
        // Assigning a new keychain to the member is therefore enough to change what the next run
        // opens.
        runner.environment.openKeyChain = [this] { return keyChain; };
    }

    // Puts the app path before the options and passes `typed` as the input of the run. It is used
    // by concurrent tests too, but only one thread at a time may use the fixture's runner.
    CommandRunner::Result setup(std::vector<std::string> options, const std::string& typed = {}) {
        std::vector<std::string> arguments = {"setup", app.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runner.run(arguments, typed);
    }

    /// Answers questions as a person at a terminal would.
    void atTerminal() {
        // Both flags are set because the session counts as interactive through its streams; the
        // tests that leave them alone expect a "can't be prompted" failure instead of a question.
        runner.environment.streams.inputIsTerminal = true;
        runner.environment.streams.outputIsTerminal = true;
        runner.environment.variables["TERM"] = "dumb"; // no colours in the text read back
    }

    /// A fresh start: no stored app, no keys.
    void forget() {
        // Replaces the keychain instead of emptying it, which also drops any arranged read
        // failure, Sparkle item and call counts. Other settings, such as the server URL, stay as
        // they are.
        keyChain = std::make_shared<MemoryKeyChain>();
        CommandEnvironment::defaultSettings()->deleteValue(LocalAppRepository::storageKey);
    }

    // Builds a new repository at each call, so it reports what the settings hold now and not what
    // an earlier reader saw.
    std::vector<LocalApp> storedApps() const {
        return LocalAppRepository(CommandEnvironment::defaultSettings(), keyChain).listStored();
    }

    // Takes the 44 characters after the label, the base64 length of a 32-byte key: 32 bytes make
    // 11 groups of up to three, and 11 times 4 is 44. Without the label it gives an empty string,
    // which callers can tell from a key by its size.
    static std::string publicKeyIn(const std::string& out) {
        const std::string label = "Sparkle Public Key:\n";
        auto at = out.find(label);
        return at == std::string::npos ? "" : out.substr(at + label.size(), 44);
    }
};

/// A keychain whose first write of S3 credentials waits until it is let go, as a keyring daemon
/// that stands still does.
struct StallingKeyChain : MemoryKeyChain {
    // Fulfilled by the first write to tell the test that setup now stands inside the keychain
    // call. A promise can be fulfilled only once, which is why `stalled` guards it.
    std::promise<void> reached;
    std::shared_future<void> letGo;
    std::atomic<bool> stalled = false;

    void setS3Credentials(const S3Credentials& value, const std::string& bundleIdentifier) override {
        // The exchange returns the old value, so just the first caller sees false and waits. Later
        // writes go straight through, even while the first is still held.
        if (!stalled.exchange(true)) {
            reached.set_value();
            letGo.wait();
        }
        MemoryKeyChain::setS3Credentials(value, bundleIdentifier);
    }
};

/// Where a run ends as a kill ends it: the call it is in and everything after it change nothing.
struct Cut {
    // Picks the moment of the cut from the name of the change about to be made. Left empty, it
    // cuts nothing, which is how a fresh `Cut` lets the next run pass.
    std::function<bool(const std::string& what)> here;
    bool ended = false;

    void check(const std::string& what) {
        // `ended` is tested first and stays true, so once a run is cut every later checked change
        // throws as well. Without that, cleanup code in the run could undo its half-done work,
        // which a killed process cannot do.
        if (ended || (here && here(what))) {
            ended = true;
            throw std::runtime_error("killed");
        }
    }
};

// Guards the writing and removal of S3 credentials; other keychain calls, such as those for update
// keys, pass unchecked. The check precedes the real call, so a cut leaves the stored credentials
// as they were. `cut` is shared with the settings, so one cut stops both stores.
struct CutKeyChain final : MemoryKeyChain {
    std::shared_ptr<Cut> cut = std::make_shared<Cut>();

    void setS3Credentials(const S3Credentials& value, const std::string& bundleIdentifier) override {
        cut->check("the access key");
        MemoryKeyChain::setS3Credentials(value, bundleIdentifier);
    }
    void deleteS3Credentials(const std::string& bundleIdentifier) override {
        cut->check("a removal of the access key");
        MemoryKeyChain::deleteS3Credentials(bundleIdentifier);
    }
};

/// The settings of the command line, each change checked by `cut` first.
struct CutSettings final : StorageControllerProtocol {
    // Changes go through to the same settings that the tests open directly, so what a cut run
    // managed to write is there for the next run.
    std::unique_ptr<StorageControllerProtocol> settings = CommandEnvironment::defaultSettings();
    std::shared_ptr<Cut> cut;

    explicit CutSettings(std::shared_ptr<Cut> cut) : cut(std::move(cut)) {}
    void deleteValue(const std::string& key) override {
        cut->check(key);
        settings->deleteValue(key);
    }
    // Reads are not checked: they change nothing, so a killed run loses nothing by them.
    std::optional<std::string> data(const std::string& key) const override { return settings->data(key); }
    void setData(const std::string& key, std::string bytes) override {
        cut->check(key);
        settings->setData(key, std::move(bytes));
    }
    void changeData(const std::string& key,
                    const std::function<void(std::optional<std::string>&)>& edit) override {
        // Comes before the edit is handed on, so on a cut the edit function is never called and
        // the value stays whole.
        cut->check(key);
        settings->changeData(key, edit);
    }
};

// Kills setup at three points and checks that credentials never outlive the run without their app
// once the next start or the next setup has settled matters.
TEST_F(Setup, ACutAtAnyMomentLeavesTheAccessKeyOnlyWithItsApp) {
    // Key of the record that marks credentials as being stored. A change to it alone does not
    // identify the third moment, so that case also asks for a stored app: a change made while the
    // list is still empty does not match, the first one after the app is stored does.
    const std::string record = PendingS3Credentials::storageKey;
    // In the order in which the run meets them.
    const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> cuts = {
        {"before the access key", [](const std::string& what) { return what == "the access key"; }},
        {"before the app", [](const std::string& what) { return what == LocalAppRepository::storageKey; }},
        {"after the app",
         [this, record](const std::string& what) { return what == record && !storedApps().empty(); }},
    };
    // Three cuts with two ways of going on give six rounds. Each begins with an empty keychain, no
    // app and no record, since a leftover from the round before would hide or fake a failure.
    for (const auto& [moment, here] : cuts)
        for (bool settledFirst : {true, false}) {
            SCOPED_TRACE(moment + (settledFirst ? ", settled first" : ", set up again first"));
            auto cutKeyChain = std::make_shared<CutKeyChain>();
            keyChain = cutKeyChain;
            CommandEnvironment::defaultSettings()->deleteValue(LocalAppRepository::storageKey);
            CommandEnvironment::defaultSettings()->deleteValue(record);
            cutKeyChain->cut->here = here;
            // The hook may be called more than once in a run, so it makes a new wrapper each time,
            // all holding the same `Cut`.
            runner.environment.openSettings = [cut = cutKeyChain->cut] {
                return std::make_unique<CutSettings>(cut);
            };
            setup(s3Options());
            // Proves that the cut was met. If setup stopped making the change that `here` waits
            // for, the round would otherwise pass without testing anything.
            ASSERT_TRUE(cutKeyChain->cut->ended);

            // The next run.
            cutKeyChain->cut = std::make_shared<Cut>();
            // From here nothing is cut: the new `Cut` has no predicate and the settings are opened
            // unwrapped. The keychain object itself is kept, because its contents are what the
            // killed run left behind.
            runner.environment.openSettings = CommandEnvironment::defaultSettings;
            // The rule to hold after recovery: the credentials count, 0 or 1, equals the number of
            // stored apps, and no record is pending. Credentials without an app, or an app without
            // credentials, break it.
            auto leftEither = [&] {
                EXPECT_EQ(keyChain->credentials.count(bundleId), storedApps().size());
                EXPECT_FALSE(CommandEnvironment::defaultSettings()->data(record));
            };
            if (settledFirst) {
                PendingS3Credentials::settle(*CommandEnvironment::defaultSettings(), *keyChain); // a start
                leftEither();
            }
            // The status is not checked, because it differs by moment: after the third cut the app
            // is already stored, and setup refuses an app it has already set up. The single stored
            // app is what all rounds share.
            setup(s3Options());
            ASSERT_EQ(storedApps().size(), 1u);
            leftEither();
            // Settling again once all is in place must remove nothing, or an ordinary start would
            // take the credentials from a working app.
            PendingS3Credentials::settle(*CommandEnvironment::defaultSettings(), *keyChain);
            leftEither();
        }
}

// Shows that setup does not keep the settings locked while it waits for the keychain, and that its
// later write keeps a change made in the meantime.
TEST_F(Setup, AKeychainThatStandsStillHoldsUpNoOtherChangeOfTheSettings) {
    LocalApp other = LocalApp::mock();
    other.id = Uuid::random();
    other.bundleIdentifier = "com.example.Other";
    other.storage.s3.bucket = "other-bucket";
    // The other app is stored beforehand so that the second command has an entry to change while
    // setup stands still.
    CommandEnvironment::defaultSettings()->set(std::vector<LocalApp>{other}, LocalAppRepository::storageKey);
    auto stalling = std::make_shared<StallingKeyChain>();
    std::promise<void> letGo;
    stalling->letGo = letGo.get_future().share();
    // Taken before the run starts, so the test thread and the setup thread do not both reach for
    // the promise itself.
    std::future<void> reached = stalling->reached.get_future();
    keyChain = stalling;

    auto setupRun = std::async(std::launch::async, [&] { return setup(s3Options()); });
    // The limit turns a setup that never reaches the keychain into a failed expectation instead of
    // an endless wait.
    const bool stalled = reached.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A runner of its own, since the fixture's is busy on the other thread. Both reach the same
    // default settings.
    CommandRunner another;
    auto change = std::async(std::launch::async, [&] {
        return another.run({"config", "set", "s3", "bucket", "moved", "-b", "com.example.Other"});
    });
    // Whether the change finished is recorded while setup is still held; looked at after the
    // release, it would prove nothing. If setup never stalled, the wait is skipped.
    const bool ended = stalled && change.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Released before any expectation is checked. The futures from `std::async` wait for their
    // task when destroyed, so leaving the test with setup still held would hang it.
    letGo.set_value();
    EXPECT_TRUE(stalled);
    EXPECT_TRUE(ended) << "the change waited for the setup's keychain call";
    CommandRunner::Result changed = change.get();
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    CommandRunner::Result done = setupRun.get();
    EXPECT_EQ(done.status, 0) << done.out;

    const std::vector<LocalApp> stored = storedApps();
    ASSERT_EQ(stored.size(), 2u);
    // The moved bucket survives although setup wrote the list afterwards. Had setup written back a
    // list read before the stall, "other-bucket" would have returned. The new app comes after the
    // one that was there.
    EXPECT_EQ(stored[0].storage.s3.bucket, "moved");
    EXPECT_EQ(stored[1].bundleIdentifier, bundleId);
    EXPECT_EQ(keyChain->credentials.count(bundleId), 1u);
}

// Follows one public key through the output, the keychain and the stored app, which must all name
// the same one.
TEST_F(Setup, SelfHostedSetupWithoutQuestionsStoresTheKeysAndTheApp) {
    const std::string plistBefore = readFile(app / "Contents/Info.plist");
    auto result = setup(s3Options());
    ASSERT_EQ(result.status, 0) << result.out;

    EXPECT_THAT(result.out, HasSubstr("App metadata extracted\nApp: Example\nBundle ID: com.example.Example\n"
                                      "Version: 1.2 (42)\n\n"));
    const std::string publicKey = publicKeyIn(result.out);
    ASSERT_EQ(publicKey.size(), 44u);
    // 32 bytes are ten groups of three and two bytes over, so the base64 text ends in exactly one
    // padding sign.
    EXPECT_EQ(publicKey.back(), '=');
    // The feed address is made of the public URL, the prefix "releases" and the default appcast
    // path. The endpoint plays no part in it, because downloads come from the public URL.
    EXPECT_THAT(result.out, HasSubstr("SUFeedURL      https://cdn.test/releases/appcast.xml"));
    EXPECT_THAT(result.out, HasSubstr("SUPublicEDKey  " + publicKey));
    EXPECT_THAT(result.out, HasSubstr("Learn how to integrate Sparkle: "));
    EXPECT_THAT(result.out, EndsWith("Setup complete! Run tarvo release to publish your first release.\n"));

    ASSERT_EQ(keyChain->credentials.count(bundleId), 1u);
    EXPECT_EQ(keyChain->credentials.at(bundleId), (S3Credentials{"K", SecretText("S")}));
    ASSERT_EQ(keyChain->appKeys.count(bundleId), 1u);
    // Derives the public key from the stored private key, so a mismatched pair would fail here
    // even if the stored public key were right.
    EXPECT_EQ(PrivateKey(keyChain->appKeys.at(bundleId).reveal()).publicKey().baseEncoding(), publicKey);
    EXPECT_EQ(base64Encode(keyChain->publicKeys.at(bundleId)), publicKey);

    const auto apps = storedApps();
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].bundleIdentifier, bundleId);
    EXPECT_EQ(apps[0].name, "Example");
    EXPECT_EQ(apps[0].edDSAPublicKey, publicKey);
    EXPECT_EQ(apps[0].storage.s3.bucket, "releases-bucket");
    EXPECT_EQ(apps[0].storage.s3.region, "eu-west-1");
    EXPECT_EQ(apps[0].storage.s3.endpoint, Url::parse("https://s3.test"));
    EXPECT_EQ(apps[0].storage.s3.pathPrefix, "releases");
    EXPECT_EQ(apps[0].storage.s3.appcastPath, "appcast.xml");
    // The entries are printed for the user's project; the build itself is left alone.
    EXPECT_EQ(readFile(app / "Contents/Info.plist"), plistBefore);

    // Once set up, a second run stops before asking or storing anything, whatever it is told.
    const int writes = keyChain->writes;
    // Asks for the other hosting and a new key, to show that neither option gets past the check
    // for an app already set up. The write count, taken just before, catches even a write that
    // would store the same value again.
    auto again = setup({"--hosting", "tarvo", "--generate-sparkle-key"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.out, EndsWith("App \"Example\" is already set up (S3-hosted).\n"));
    EXPECT_EQ(keyChain->writes, writes);
    EXPECT_EQ(storedApps().size(), 1u);
}

TEST_F(Setup, AStoredAppThisVersionCannotReadIsToldOfAndKeptWithTheOthers) {
    installSettingsWithANewerApp();
    // Set after the install, so that the run talks to the runner's service whatever the installed
    // settings hold.
    PreferencesSuite::standard().setString("serverURL", runner.service.baseUrl());
    auto result = setup(s3Options());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr("One stored self-hosted app could not be read"));

    std::vector<std::string> identifiers;
    for (const LocalApp& stored : storedApps())
        identifiers.push_back(stored.bundleIdentifier);
    // The readable apps keep their order and the new one is added at the end. The unreadable entry
    // is missing here, because this list holds just what could be parsed.
    EXPECT_EQ(identifiers, (std::vector<std::string>{"com.example.First", "com.example.Second", bundleId}));
    // Looks at the raw stored text instead. The commas on both sides show that the entry was kept
    // unchanged and still stands between others, not moved to an end.
    EXPECT_THAT(storedLocalApps(), HasSubstr("," + newerAppEntry() + ","));
}

// Each case makes one part of the settings unreadable. Setup must then stop before the keychain is
// touched, since it cannot tell whose credentials it would overwrite.
TEST_F(Setup, WhatCannotBeReadOfTheAppsSettingsStopsTheSetupBeforeAnyKeyIsWritten) {
    struct Case {
        const char* name;
        std::function<void()> install;
        std::string told;
    };
    const std::string file = PreferencesSuite::standard().path().string();
    const Case cases[] = {
        {"an app of this bundle identifier stored by a newer version",
         [] {
             // Renames the unreadable entry to the identifier being set up by editing the raw
             // text, as an entry that cannot be parsed cannot be changed through the repository.
             installSettingsWithANewerApp();
             std::string apps = storedLocalApps();
             apps.replace(apps.find("com.example.Newer"), std::string("com.example.Newer").size(), bundleId);
             PreferencesSuite::standard().setData("localApps", PropertyList::Data(apps.begin(), apps.end()));
         },
         "The stored self-hosted app " + bundleId +
             " cannot be read (it was written by a newer version of Tarvo, or is damaged). It is kept as it "
             "is, "
             "with its keys in the keychain, so this version neither uses it nor sets " +
             bundleId + " up again. Use the version of Tarvo that wrote it, or remove its entry from the " +
             "\"localApps\" list in " + file + "."},
        {"a record of keys being stored that cannot be read",
         [] {
             const std::string newer = R"({"pendingV2": ["com.example.Example"]})";
             PreferencesSuite::standard().setData("pendingS3Credentials",
                                                  PropertyList::Data(newer.begin(), newer.end()));
         },
         "The stored value pendingS3Credentials in the Tarvo settings cannot be read"},
        {"a settings file that is no property list",
         [file] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "no property list"; },
         "The Tarvo settings file " + file + " cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        // Starts each case without a file, so damage installed by one case does not reach the
        // next. The server URL has to be written again for the same reason.
        std::filesystem::remove(file);
        PreferencesSuite::standard().setString("serverURL", runner.service.baseUrl());
        // Credentials that differ from the "K" and "S" in the options, so an overwrite would show.
        // They are stored before the damage is installed.
        const S3Credentials theirs{"THEIRS", SecretText("their-secret")};
        keyChain->setS3Credentials(theirs, bundleId);
        c.install();
        std::ifstream stored(file, std::ios::binary);
        // The extra parentheses round the first iterator keep this from being parsed as a function
        // declaration. The bytes are read after the install, so they include the damage that setup
        // must leave alone.
        const std::string before((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());

        auto result = setup(s3Options());
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.told));
        // This message would mean that setup had got as far as writing to the keychain. The next
        // check puts the stop earlier still, before a key is even printed.
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("Failed to store S3 credentials")));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("Sparkle Public Key")));
        EXPECT_EQ(keyChain->getS3Credentials(bundleId), theirs);
        EXPECT_TRUE(keyChain->appKeys.empty());
        std::ifstream after(file, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()),
                  before);
    }
}

// With service hosting the app lives on the service alone: the public key is sent there, and
// neither S3 credentials nor a local app entry may appear.
TEST_F(Setup, ServiceHostingRegistersTheAppWithItsPublicKey) {
    auto result = setup({"--hosting", "tarvo", "--generate-sparkle-key"});
    ASSERT_EQ(result.status, 0) << result.out;
    const std::string publicKey = publicKeyIn(result.out);
    EXPECT_THAT(result.out, HasSubstr("App registered\n"));

    // Read from the request the service received, so it shows what was sent and not what the
    // output claims. It stays empty if no registration was posted, which ends the test.
    std::optional<nlohmann::json> created;
    for (const auto& request : runner.service.requests())
        if (request.method == "POST" && request.path == "/v1/apps")
            created = nlohmann::json::parse(request.body);
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["bundleIdentifier"], bundleId);
    EXPECT_EQ((*created)["name"], "Example");
    EXPECT_EQ((*created)["edDSAPublicKey"], publicKey);
    EXPECT_THAT(result.out,
                testing::ContainsRegex("SUFeedURL +https://appcast\\.tarvo\\.example/.+/appcast\\.xml"));
    EXPECT_TRUE(keyChain->credentials.empty());
    EXPECT_TRUE(storedApps().empty());

    auto again = setup({"--hosting", "tarvo"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.out, EndsWith("App \"Example\" is already registered on Tarvo.\n"));
}

TEST_F(Setup, ARefusedRegistrationStoresNoKey) {
    // A copy, so the token is missing only from the container made below. The runner's own
    // variables keep it for the second attempt.
    auto variables = runner.environment.variables;
    variables.erase("TARVO_TOKEN");
    // The container gets a keychain of its own, so nothing it keeps there is counted among the
    // keys that setup stores in the fixture's.
    runner.environment.makeContainer = [variables] {
        return DependencyContainer::make(variables, std::make_shared<MemoryKeyChain>(),
                                         CommandEnvironment::defaultSettings());
    };
    auto result = setup({"--hosting", "tarvo", "--generate-sparkle-key"});
    EXPECT_EQ(result.status, 1);
    // The key is made and printed before the registration is tried, so its appearance in the
    // output does not mean that it was stored.
    EXPECT_THAT(result.out, HasSubstr("Sparkle Public Key:"));
    EXPECT_THAT(result.out, HasSubstr("Failed to register app\nFailed to create app: "));
    EXPECT_THAT(result.out, Not(HasSubstr("Setup complete")));
    EXPECT_EQ(keyChain->appKeys.count(bundleId), 0u) << "the key belongs to no app on the service";

    // Signed in, the same command registers the app and stores its key.
    runner.environment.makeContainer = [variables = runner.environment.variables] {
        return DependencyContainer::make(variables, std::make_shared<MemoryKeyChain>(),
                                         CommandEnvironment::defaultSettings());
    };
    auto resumed = setup({"--hosting", "tarvo", "--generate-sparkle-key"});
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_THAT(resumed.out, HasSubstr("App registered\n"));
    EXPECT_EQ(keyChain->appKeys.count(bundleId), 1u);
}

// Covers registrations whose answer is lost or comes second. Setup then has to ask the service
// which key it holds, and keeps its own unless it knows that the app belongs to another key.
TEST_F(Setup, ARegistrationIsSettledByTheServiceAndOnlyTheRegisteredAppsKeyIsStored) {
    using Fault = ForwardingProxy::Fault;
    enum class Meanwhile { nothing, otherSetupRegisters };
    struct Case {
        const char* name;
        Fault fault;
        Meanwhile meanwhile;
        // Makes the follow-up question to the service fail too, so the run cannot find out whether
        // the registration landed.
        bool lookupFails;
        // Whether the service ends up with this run's key. It is separate from `keyStored`, which
        // tells what the keychain holds afterwards.
        bool registered;
        bool keyStored;
        std::string told;
    };
    const Fault cut{.kind = Fault::Kind::cut};
    const std::vector<Case> cases = {
        {"answer cut", cut, Meanwhile::nothing, false, true, true, "Setup complete!"},
        {"503 after it landed", Fault{.kind = Fault::Kind::status, .status = 503}, Meanwhile::nothing, false,
         true, true, "Setup complete!"},
        // Unknown: the key is kept, so that the app can be released if the registration landed.
        {"answer cut, lookup fails", cut, Meanwhile::nothing, true, true, true,
         "it may or may not have been made. Its update key is stored here, so that the app can be released "
         "if it was registered. Check with `tarvo apps list`: if the app is not there, run `tarvo setup` "
         "again; if it is there with another update key, delete it with `tarvo apps delete -b "
         "com.example.Example --yes` and run `tarvo setup` again."},
        {"another setup registered it first", Fault{.kind = Fault::Kind::hold, .afterForwarding = false},
         Meanwhile::otherSetupRegisters, false, false, false,
         "Failed to create app: An app with this bundle identifier already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so no app registered in an earlier case can cause a
        // refusal.
        FakeService service;
        const auto user = service.addUser("ada@example.com", "analytical-engine", "Ada");
        ForwardingProxy proxy(service.baseUrl());
        // Sends the command through the proxy, where the faults are injected. The test's own
        // clients use the service's address directly and are not affected by them.
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", proxy.baseUrl());
        runner.environment.variables["TARVO_TOKEN"] = user.token;
        // Made anew in each case because the variables are captured by value, and the token has
        // just changed with the service.
        runner.environment.makeContainer = [variables = runner.environment.variables] {
            return DependencyContainer::make(variables, std::make_shared<MemoryKeyChain>(),
                                             CommandEnvironment::defaultSettings());
        };
        forget();
        proxy.fail("POST", "/v1/apps", c.fault);
        if (c.lookupFails)
            proxy.fail("GET", "/v1/apps/" + std::string(bundleId) + "/details",
                       Fault{.kind = Fault::Kind::status, .afterForwarding = false}, 5, 1);
        std::string otherKey;
        std::optional<CommandRunner::Result> result;
        // Runs on its own thread because in the last case the request is held until this thread
        // acts. `result` is read only after the join, so it needs no lock.
        std::thread run([&] { result = setup({"--hosting", "tarvo", "--generate-sparkle-key"}); });
        if (c.meanwhile == Meanwhile::otherSetupRegisters) {
            // The run's request is held before it is forwarded, so the other registration surely
            // reaches the service first. Once released, the run's request comes second and is
            // refused as a duplicate.
            ASSERT_TRUE(proxy.waitForHeld(1));
            otherKey = PrivateKey().publicKey().baseEncoding();
            makeClient(service.baseUrl(), user.token)
                .createApp({.name = "Example", .bundleIdentifier = bundleId, .edDSAPublicKey = otherKey});
            proxy.releaseHeld();
        }
        run.join();
        ASSERT_TRUE(result);
        EXPECT_THAT(result->out, HasSubstr(c.told));
        // Only a finished setup gives 0. The uncertain outcome also counts as a failure, although
        // its key is stored.
        EXPECT_EQ(result->status, c.told == "Setup complete!" ? 0 : 1);
        std::optional<std::string> serviceKey;
        // Asks the service directly for the key it holds. If there is no answer to give, the value
        // stays empty and the comparison below fails, as every case expects a registered app.
        try {
            serviceKey = makeClient(service.baseUrl(), user.token).fetchApp(bundleId).edDSAPublicKey;
        } catch (const APIError&) {
        }
        EXPECT_EQ(serviceKey, c.registered ? publicKeyIn(result->out) : otherKey);
        EXPECT_EQ(keyChain->appKeys.count(bundleId), c.keyStored ? 1u : 0u);
        if (c.keyStored) {
            // The stored private key must be the partner of the key on the service; with any
            // other, the app's updates could not be verified.
            EXPECT_EQ(PrivateKey(keyChain->appKeys.at(bundleId).reveal()).publicKey().baseEncoding(),
                      serviceKey);
        }
    }
}

// Goes through the sources of the update key and their order: a stored key is reused, a given key
// comes before a generated one, and Sparkle's own item needs a yes from the user.
TEST_F(Setup, TheUpdateKeyComesFromTheStoreTheOptionsOrSparklesOwnItem) {
    // Three separate random keys, so the public key printed shows which source was used.
    const PrivateKey given;
    const PrivateKey sparkleTool;
    const PrivateKey stored;
    struct Case {
        const char* name;
        std::function<void(MemoryKeyChain&)> arrange;
        std::vector<std::string> options;
        std::string typed;
        /// The public key printed, or the end of the failure line.
        std::string expected;
        bool fails = false;
        /// The stored key bytes afterwards (empty: no key stored).
        std::vector<std::uint8_t> storedAfter;
    };
    const std::vector<Case> cases = {
        {"stored key reused",
         [&](MemoryKeyChain& k) { k.appKeys[bundleId] = SecretBytes(stored.rawRepresentation()); },
         {},
         "",
         stored.publicKey().baseEncoding(),
         false,
         stored.rawRepresentation()},
        {"stored key and a new one asked for",
         [&](MemoryKeyChain& k) { k.appKeys[bundleId] = SecretBytes(stored.rawRepresentation()); },
         {"--sparkle-key", given.baseEncoding()},
         "",
         "A Sparkle signing key already exists",
         true,
         stored.rawRepresentation()},
        {"given key wins over generating",
         [](MemoryKeyChain&) {},
         {"--sparkle-key", given.baseEncoding(), "--generate-sparkle-key"},
         "",
         given.publicKey().baseEncoding(),
         false,
         given.rawRepresentation()},
        {"given legacy key kept as 96 bytes",
         [](MemoryKeyChain&) {},
         {"--sparkle-key", base64Encode(legacyForm(given))},
         "",
         given.publicKey().baseEncoding(),
         false,
         legacyForm(given)},
        {"given key with a line break",
         [](MemoryKeyChain&) {},
         {"--sparkle-key", given.baseEncoding() + "\n"},
         "",
         std::string("Key error: ") + KeychainError::invalidBase64Encoding().what(),
         true,
         {}},
        {"given key of 40 bytes",
         [](MemoryKeyChain&) {},
         {"--sparkle-key", base64Encode(std::vector<std::uint8_t>(40, 1))},
         "",
         "Key error: ",
         true,
         {}},
        {"given legacy key whose halves do not match",
         [](MemoryKeyChain&) {},
         {"--sparkle-key", base64Encode([&] {
              // Byte 70 is the seventh of the public half, which begins at 64. Flipping one bit
              // there leaves the length right and the private half intact, so only a comparison of
              // the halves can reject the key.
              auto raw = legacyForm(given);
              raw[70] ^= 1;
              return raw;
          }())},
         "",
         "Key error: ",
         true,
         {}},
        {"keychain refusing reads",
         [&](MemoryKeyChain& k) {
             // A key is stored behind the refusal to show that a failed read is not taken for "no
             // key". Otherwise the option to generate would replace a key that is still in use.
             k.appKeys[bundleId] = SecretBytes(stored.rawRepresentation());
             k.readFailure = KeychainError::interactionNotAllowed();
         },
         {"--generate-sparkle-key"},
         "",
         std::string("Key error: ") + KeychainError::interactionNotAllowed().what(),
         true,
         stored.rawRepresentation()},
        {"Sparkle's item without a terminal",
         [&](MemoryKeyChain& k) { k.sparkleToolKey = SecretBytes(sparkleTool.rawRepresentation()); },
         {},
         "",
         "'Found an existing Sparkle signing key. Import it for this app?' can't be prompted in a "
         "non-interactive session.",
         true,
         {}},
        {"Sparkle's item ignored when generating",
         [&](MemoryKeyChain& k) { k.sparkleToolKey = SecretBytes(sparkleTool.rawRepresentation()); },
         {"--generate-sparkle-key"},
         "",
         "",
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        // Has to follow `forget()`, which puts a new keychain in place; anything arranged earlier
        // would be lost with the old one.
        c.arrange(*keyChain);
        auto options = s3Options();
        options.insert(options.end(), c.options.begin(), c.options.end());
        auto result = setup(options, c.typed);
        EXPECT_EQ(result.status, c.fails ? 1 : 0) << result.out;
        if (c.fails) {
            EXPECT_THAT(result.out, HasSubstr(c.expected));
            EXPECT_TRUE(storedApps().empty());
        } else if (!c.expected.empty()) {
            EXPECT_EQ(publicKeyIn(result.out), c.expected);
        } else {
            // A generated key is random and cannot be listed in the table, so the check is only
            // that it is not Sparkle's.
            EXPECT_NE(publicKeyIn(result.out), sparkleTool.publicKey().baseEncoding());
        }
        if (!c.storedAfter.empty()) {
            ASSERT_EQ(keyChain->appKeys.count(bundleId), 1u);
            EXPECT_EQ(keyChain->appKeys.at(bundleId).reveal(), c.storedAfter);
        } else if (c.fails) {
            // Reached when a failing case expects no key. A run that succeeds with a generated key
            // has no bytes to compare and is not checked here.
            EXPECT_EQ(keyChain->appKeys.count(bundleId), 0u);
        }
    }
}

TEST_F(Setup, AtATerminalSparklesOwnKeyIsImportedOnlyWhenAccepted) {
    atTerminal();
    const PrivateKey sparkleTool;
    // An empty line takes the default, which is yes; "n" makes setup generate a key instead.
    for (const auto& [answer, imported] :
         std::vector<std::pair<std::string, bool>>{{"\n", true}, {"n\n", false}}) {
        SCOPED_TRACE(answer);
        forget();
        // Stored in the 96-byte form so that size alone tells the outcomes apart: an imported key
        // keeps its 96 bytes, a generated one is a 32-byte seed.
        keyChain->sparkleToolKey = SecretBytes(legacyForm(sparkleTool));
        auto result = setup(s3Options(), answer);
        ASSERT_EQ(result.status, 0) << result.out;
        EXPECT_THAT(result.out, HasSubstr("Found an existing Sparkle signing key. Import it for this app?"));
        EXPECT_EQ(publicKeyIn(result.out) == sparkleTool.publicKey().baseEncoding(), imported);
        EXPECT_EQ(keyChain->appKeys.at(bundleId).reveal().size(), imported ? 96u : 32u);
    }
}

// An option comes before its environment variable, and an empty option counts as not given: in the
// first case the empty bucket option gives way to "env-bucket".
TEST_F(Setup, StorageSettingsComeFromOptionsThenTheEnvironmentAndAreChecked) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::vector<std::string> options;
        std::string expected; // a line of the output
        int status;
    };
    const std::vector<Case> cases = {
        {"environment fills what the options leave empty",
         {{"TARVO_S3_BUCKET", "env-bucket"},
          {"TARVO_S3_REGION", "us-east-1"},
          {"TARVO_S3_PUBLIC_URL", "http://127.0.0.1:9000/files"},
          {"TARVO_S3_APPCAST_PATH", "feed/updates.xml"}},
         {"--s3-bucket", "", "--s3-access-key-id", "K", "--s3-secret-access-key", "S"},
         "SUFeedURL      http://127.0.0.1:9000/files/feed/updates.xml",
         0},
        {"public URL without a scheme",
         {},
         {"--s3-bucket", "b", "--s3-region", "r", "--s3-public-url", "cdn.test", "--s3-access-key-id", "K",
          "--s3-secret-access-key", "S"},
         "--s3-public-url is not a valid URL: cdn.test",
         1},
        {"public URL without a host",
         {},
         {"--s3-bucket", "b", "--s3-region", "r", "--s3-public-url", "https://", "--s3-access-key-id", "K",
          "--s3-secret-access-key", "S"},
         "--s3-public-url is not a valid URL: https://",
         1},
        {"endpoint of another scheme",
         {},
         {"--s3-bucket", "b", "--s3-region", "r", "--s3-public-url", "https://cdn.test", "--s3-endpoint",
          "ftp://s3.test", "--s3-access-key-id", "K", "--s3-secret-access-key", "S"},
         "--s3-endpoint is not a valid URL: ftp://s3.test",
         1},
        {"bucket missing",
         {},
         {"--s3-region", "r"},
         "'What is the S3 bucket name?' can't be prompted in a non-interactive session.",
         1},
        {"only the access key id",
         {},
         {"--s3-bucket", "b", "--s3-region", "r", "--s3-public-url", "https://cdn.test", "--s3-access-key-id",
          "K"},
         "'What is your S3 access key ID?' can't be prompted in a non-interactive session.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        // Saved here and put back after the run, before any check, so one case's variables do not
        // answer a question that a later case expects to fail.
        auto variables = runner.environment.variables;
        for (const auto& [name, value] : c.variables)
            runner.environment.variables[name] = value;
        // Asking for a generated key keeps the key choice out of these cases, so a failure can
        // only come from the storage settings.
        std::vector<std::string> options = {"--hosting", "s3", "--generate-sparkle-key"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        auto result = setup(options);
        runner.environment.variables = variables;
        EXPECT_EQ(result.status, c.status) << result.out;
        // The added line break pins the end of the line, so a longer address or a message with
        // more text after it does not match.
        EXPECT_THAT(result.out, HasSubstr(c.expected + "\n"));
        if (c.status != 0) {
            // A refused setting must stop the run before either store is written, even where the
            // access key was given in full.
            EXPECT_TRUE(keyChain->credentials.empty());
            EXPECT_TRUE(storedApps().empty());
        }
    }
}

TEST_F(Setup, AtATerminalEveryMissingValueIsAsked) {
    atTerminal();
    // One line for each question, in the order asked: the path, whose surrounding blanks are
    // dropped, the choice of hosting, bucket, region, public URL, two empty lines for endpoint and
    // prefix, then the access key ID and its secret. A new question in between would shift every
    // later answer.
    auto result = runner.run({"setup"}, "  " + app.string() +
                                            " \n"
                                            "2\n"
                                            "typed-bucket\n"
                                            "eu-central-1\n"
                                            "https://cdn.test\n"
                                            "\n"
                                            "\n"
                                            "typed-key-id\n"
                                            "typed-secret-value\n");
    ASSERT_EQ(result.status, 0) << result.out;
    for (const char* question :
         {"Path to your .app bundle", "How would you like to host Example?", "What is the S3 bucket name?",
          "What is the S3 region? (e.g., us-east-1)", "What is the public base URL for downloads?",
          "Custom S3 endpoint URL (leave empty for default)",
          "Path prefix for uploaded files (leave empty for none)", "What is your S3 access key ID?",
          "What is your S3 secret access key?"})
        EXPECT_THAT(result.out, HasSubstr(question));
    // The secret is typed like the other answers but must not be echoed or repeated in the output.
    EXPECT_THAT(result.out, Not(HasSubstr("typed-secret-value")));
    EXPECT_THAT(result.out, HasSubstr("SUFeedURL      https://cdn.test/appcast.xml"));
    const auto apps = storedApps();
    ASSERT_EQ(apps.size(), 1u);
    // An empty answer is stored as no value, not as an empty string; an empty endpoint would not
    // be a valid URL.
    EXPECT_EQ(apps[0].storage.s3.endpoint, std::nullopt);
    EXPECT_EQ(apps[0].storage.s3.pathPrefix, std::nullopt);
    EXPECT_EQ(keyChain->credentials.at(bundleId),
              (S3Credentials{"typed-key-id", SecretText("typed-secret-value")}));

    // An empty public URL is refused, after the questions that follow it.
    forget();
    // The five lines answer bucket, region, public URL, endpoint and prefix, the last three left
    // empty. None is left for the access key, so the refusal must come before that question.
    auto empty = runner.run({"setup", app.string(), "--hosting", "s3"}, "b\nr\n\n\n\n");
    EXPECT_EQ(empty.status, 1);
    EXPECT_THAT(empty.out, EndsWith("--s3-public-url is not a valid URL: \n"));
    EXPECT_THAT(empty.out, HasSubstr("Path prefix for uploaded files"));
}

TEST_F(Setup, AFailedImportOrAnUnansweredPathEndsTheRun) {
    auto missing = runner.run({"setup", (dir / "Missing.zip").string(), "--hosting", "s3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.out, HasSubstr("Failed to extract app metadata\nFailed to import app: "));

    auto noPath = runner.run({"setup"});
    EXPECT_EQ(noPath.status, 1);
    // Compares the whole output, so nothing may be printed before the failed question.
    EXPECT_EQ(noPath.out, "'Path to your .app bundle' can't be prompted in a non-interactive session.\n");

    // The hosting value is case-sensitive. An unknown value is a usage error and ends with 64, not
    // with the 1 of a run that started and failed.
    EXPECT_EQ(runner.run({"setup", app.string(), "--hosting", "S3"}).status, 64);
    // The sum covers all the runs above: none of them got far enough even to look into the
    // keychain.
    EXPECT_EQ(keyChain->reads + keyChain->writes, 0);
}

} // namespace
} // namespace tarvo::test
