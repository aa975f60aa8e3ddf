/*
 * Tests a repository that keeps self-hosted apps as one JSON list in the settings, under
 * "localApps", and reads their releases from each app's appcast. Most tests put raw text into
 * in-memory settings, make one change through the repository and compare the text left behind,
 * because entries the repository cannot read must survive it. The appcast tests use a local S3
 * server, or a factory handed to the repository that supplies storages with chosen delays and
 * failures. The last test lets two forked processes change the same stored list at once.
 */
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "KeyChain/KeychainError.hpp"
#include "support/ChildProcess.hpp"
#include "support/S3Server.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Holds S3 access keys in memory; every other item is out of scope here.
class MemoryKeyChain : public KeyChainStore {
public:
    // Open to the tests, which take a key away or replace it after the app has been stored.
    std::map<std::string, S3Credentials> credentials;

    S3Credentials getS3Credentials(const std::string& bundleIdentifier) const override {
        auto found = credentials.find(bundleIdentifier);
        // A missing key is reported as itemNotFound and not as empty credentials; the repository's
        // list turns this case into an app without releases.
        if (found == credentials.end())
            throw KeychainError::itemNotFound("aws-credentials");
        return found->second;
    }
    // A second call for the same identifier replaces the key, which is how a test swaps in a wrong
    // secret.
    void setS3Credentials(const S3Credentials& value, const std::string& bundleIdentifier) override {
        credentials.insert_or_assign(bundleIdentifier, value);
    }
    SecretBytes getSparklePrivateKey(const SparkleAccount&) const override { throw unused(); }
    SecretText getAPIToken() const override { throw unused(); }
    void setAPIToken(const SecretText&) override { throw unused(); }
    void deleteAPIToken() override { throw unused(); }
    std::vector<SecretText> getPendingRevocations() const override { throw unused(); }
    PendingRevocationKept setPendingRevocation(const SecretText&) override { throw unused(); }
    void deletePendingRevocation(const SecretText&) override { throw unused(); }
    SecretBytes getSparklePrivateKey(const std::string&) const override { throw unused(); }
    void setSparklePrivateKey(const SecretBytes&, const std::vector<std::uint8_t>&,
                              const std::string&) override {
        throw unused();
    }
    void deleteSparklePrivateKey(const std::string&) override { throw unused(); }
    void deleteS3Credentials(const std::string&) override { throw unused(); }

private:
    // Returns the error for the callers to throw, so that the stubs with a return type need no
    // return statement. An unexpected use of another item thus surfaces as a logic_error.
    static std::logic_error unused() { return std::logic_error("not used by the app repository"); }
};

// Each call draws a new random id, so two calls with the same bundle identifier give two different
// apps. To update or remove a stored app, a test must pass that same app or a copy of it.
LocalApp app(const std::string& bundleIdentifier, const std::string& prefix = "demo") {
    LocalApp app = LocalApp::mock();
    app.id = Uuid::random();
    app.bundleIdentifier = bundleIdentifier;
    app.name = "Demo";
    app.storage.s3.pathPrefix = prefix;
    // The appcast path is the same for every app made here, so apps that share a bucket are kept
    // apart by their prefix alone.
    app.storage.s3.appcastPath = "appcast.xml";
    return app;
}

// The settings and the keychain are shared with the repository, so a test can seed or inspect them
// behind its back. They are declared first because the repository is built from them.
struct Fixture {
    std::shared_ptr<MockStorageController> settings = std::make_shared<MockStorageController>();
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    LocalAppRepository repository{settings, keyChain};
};

/// A stored app whose bucket is the S3 server's, with its key in the keychain.
LocalApp inServer(Fixture& f, const S3Server& server, const std::string& bundleIdentifier,
                  const std::string& prefix) {
    LocalApp stored = app(bundleIdentifier, prefix);
    stored.storage.s3.bucket = "test-bucket";
    stored.storage.s3.region = S3Server::region;
    stored.storage.s3.endpoint = Url::parse(server.endpoint());
    // The key is filed under the bundle identifier, not the app's id, so each app on the shared
    // server needs an entry of its own.
    f.keyChain->setS3Credentials({S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)},
                                 bundleIdentifier);
    return f.repository.create(stored);
}

// Adds one release to the app's appcast through the real uploader; version 44 gets the version
// string "1.44". The credentials are passed in instead of looked up, so this does not depend on
// what the keychain holds.
void publish(const LocalApp& app, const S3Credentials& credentials, std::int64_t version,
             const TempDir& dir) {
    auto storage = std::make_shared<S3AppcastStorage>(app.storage.s3, credentials);
    AppcastReleaseUploader uploader(App(app), storage, app.storage.s3.publicBaseURL, true);
    uploader.upload(dir.write("Demo.dmg", "package"),
                    BundleInfo{.url = Url::fromFilePath("/Apps/Demo.app", true),
                               .name = "Demo",
                               .identifier = app.bundleIdentifier,
                               .minimumSystemVersion = "13.0",
                               .version = version,
                               .versionString = "1." + std::to_string(version)},
                    "c2ln", {});
}

/// A storage whose only use here is its appcast.
class FeedOnly : public AppcastStorageProvider {
public:
    // downloadAppcast is left to the derived classes. Of the calls stubbed here, those that return
    // nothing do nothing, and those that owe a value throw.
    void uploadAppcast(const std::string&) override {}
    Url uploadBinary(const std::filesystem::path&, const std::string&, const std::string&) override {
        throw std::logic_error("unused");
    }
    Url binaryURL(const std::string&) const override { throw std::logic_error("unused"); }
    bool binaryExists(const std::string&) override { throw std::logic_error("unused"); }
    void copyToLatest(const std::string&, const std::string&) override {}
    void deleteBinary(const std::string&) override {}
    void verify() override {}
};

} // namespace

TEST(LocalAppRepository, NothingStoredListsNothing) {
    Fixture f;
    EXPECT_TRUE(f.repository.listStored().empty());
    EXPECT_TRUE(f.repository.list().empty());
    // The two lookups differ on an unknown app: fetchStored answers nullopt, while fetch throws.
    EXPECT_EQ(f.repository.fetchStored("com.example.Demo"), std::nullopt);
    try {
        f.repository.fetch("com.example.Demo");
        // Reached only if fetch returned; it records the failure, since the catch block below
        // would otherwise be skipped in silence.
        ADD_FAILURE() << "no error";
    } catch (const AppRepositoryError& error) {
        EXPECT_EQ(error.kind(), AppRepositoryError::Kind::storageError);
        EXPECT_STREQ(error.what(), "Storage error: App not found: com.example.Demo");
    }
}

TEST(LocalAppRepository, KeepsTheListInOrderUnderLocalApps) {
    Fixture f;
    LocalApp demo = app("com.example.Demo");
    LocalApp other = app("com.example.Other");
    // Given a release on purpose, so that the empty list read back shows that storing dropped it.
    demo.releases = {Release::mock()};
    EXPECT_EQ(f.repository.create(demo), demo);
    f.repository.create(other);
    // A plain create does not look for duplicates, so the same app now stands at positions 0 and 2
    // with the other one between them.
    f.repository.create(demo);

    std::vector<LocalApp> stored = f.repository.listStored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored[0].releases.empty()) << "releases are never stored";
    EXPECT_EQ(stored[1].bundleIdentifier, "com.example.Other");
    EXPECT_EQ(f.repository.fetchStored("com.example.Demo")->id, demo.id);
    EXPECT_EQ(f.repository.fetchStored("com.example.demo"), std::nullopt) << "identifiers compare exactly";
    EXPECT_TRUE(f.settings->storage.contains("localApps"));

    // Update keeps the position; an app not stored is refused and nothing is written.
    other.name = "Renamed";
    f.repository.update(other);
    EXPECT_EQ(f.repository.listStored()[1].name, "Renamed");
    // The raw text is kept for comparison, which also catches a rewrite that would read back as
    // the same apps.
    const std::string before = f.settings->storage.at("localApps");
    LocalApp stranger = app("com.example.Stranger");
    try {
        f.repository.update(stranger);
        ADD_FAILURE() << "no error";
    } catch (const AppRepositoryError& error) {
        EXPECT_EQ(error.kind(), AppRepositoryError::Kind::appNotFound);
        EXPECT_EQ(error.what(), "App not found: " + stranger.id.toString());
    }
    EXPECT_EQ(f.settings->storage.at("localApps"), before);

    // A create whose check refuses, given the list as stored, writes nothing.
    std::size_t seen = 0;
    // The check runs before anything is written, and its own exception reaches the caller
    // unchanged. It sees all three entries, the duplicate included.
    EXPECT_THROW(f.repository.create(stranger,
                                     [&](const std::vector<LocalApp>& apps) {
                                         seen = apps.size();
                                         throw std::runtime_error("taken");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(f.settings->storage.at("localApps"), before);

    // One delete removes every entry with the id; an unknown one changes nothing.
    f.repository.remove(demo);
    // Removing an unknown app returns quietly, where updating one throws.
    f.repository.remove(stranger);
    stored = f.repository.listStored();
    // The removed app held positions 0 and 2, so three entries become one.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, other.id);
}

TEST(LocalAppRepository, AnEntryItCannotReadIsKeptByteForByteThroughEveryChange) {
    // As a newer version writes it: a storage kind this one does not know, members in its order.
    const std::string newer =
        R"({"name": "Newer", "storage": {"coldStore": {"bucket": "b"}}, "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "bundleIdentifier": "com.example.Newer"})";
    // Each change starts from the same three entries: first, the unreadable one, second.
    struct Case {
        const char* name;
        std::function<void(LocalAppRepository&, const LocalApp& first, const LocalApp& second)> change;
        std::vector<std::string> readable;
        /// Where the entry it cannot read is afterwards: in its place among the others.
        std::size_t newerAt;
    };
    // The unreadable entry starts at index 1. Creating appends behind it, while update and change
    // work in place, so it stays there; only removing the first app moves it to 0.
    const std::vector<Case> cases = {
        {"create",
         [](LocalAppRepository& r, const LocalApp&, const LocalApp&) { r.create(app("com.example.Third")); },
         {"com.example.First", "com.example.Second", "com.example.Third"},
         1},
        {"update",
         [](LocalAppRepository& r, const LocalApp& first, const LocalApp&) {
             LocalApp renamed = first;
             renamed.name = "Renamed";
             r.update(renamed);
         },
         {"com.example.First", "com.example.Second"},
         1},
        {"change",
         [](LocalAppRepository& r, const LocalApp&, const LocalApp& second) {
             r.change(second.id, [](LocalApp& stored) { stored.name = "Changed"; });
         },
         {"com.example.First", "com.example.Second"},
         1},
        {"remove",
         [](LocalAppRepository& r, const LocalApp& first, const LocalApp&) { r.remove(first); },
         {"com.example.Second"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const LocalApp first = app("com.example.First", "first");
        const LocalApp second = app("com.example.Second", "second");
        // The unreadable entry goes in as raw text and not through the encoder, so that its exact
        // characters can be looked for after the change.
        f.settings->storage["localApps"] = "[" + json::dump(json::encode(first)) + ", " + newer + "," +
                                           json::dump(json::encode(second)) + "]";
        // The unreadable entry is left out of the list without an error; the notice is what tells
        // of it.
        ASSERT_EQ(f.repository.listStored(), (std::vector<LocalApp>{first, second}));
        EXPECT_THAT(f.repository.unreadableNotice(),
                    testing::Optional(testing::StartsWith("One stored self-hosted app could not be read")));

        c.change(f.repository, first, second);
        const std::string stored = f.settings->storage.at("localApps");
        // The comma belongs to the check: in all four cases the second app still follows the
        // unreadable entry.
        EXPECT_THAT(stored, testing::HasSubstr(newer + ",")) << stored;
        // This index counts every entry in the stored text, unlike positions in listStored(),
        // which skip the unreadable one.
        EXPECT_EQ(json::parse(stored).at(c.newerAt).at("name"), "Newer") << stored;
        std::vector<std::string> identifiers;
        for (const LocalApp& listed : f.repository.listStored())
            identifiers.push_back(listed.bundleIdentifier);
        EXPECT_EQ(identifiers, c.readable);
        // The notice must outlast the change, because the entry is still there and still
        // unreadable.
        EXPECT_TRUE(f.repository.unreadableNotice());
    }

    // An app of this version's kind with members of a newer one keeps them through a change.
    {
        Fixture f;
        const LocalApp stored = app("com.example.Plus");
        // Built from a readable app's own encoding, with unknown members added both at the top and
        // deep inside the S3 settings. Keeping the second kind means that a change must merge
        // nested objects and not replace them whole.
        Json plus = json::encode(stored);
        plus["channels"] = Json::array({"beta"});
        plus["storage"]["s3"]["acceleration"] = true;
        f.settings->storage["localApps"] = "[" + json::dump(plus) + "]";
        f.repository.change(stored.id, [](LocalApp& edited) { edited.name = "Renamed"; });
        const Json written = json::parse(f.settings->storage.at("localApps")).at(0);
        EXPECT_EQ(written.at("name"), "Renamed");
        EXPECT_EQ(written.at("channels"), Json::array({"beta"}));
        EXPECT_EQ(written.at("storage").at("s3").at("acceleration"), true);
    }

    // A value that is no list at all is never written over.
    Fixture f;
    const std::string foreign = R"({"apps": "kept elsewhere"})";
    // An object where an array is expected, so there are no entries to keep one by one.
    f.settings->storage["localApps"] = foreign;
    // Reading gives an empty list, just as when nothing is stored. Callers that need to tell the
    // two apart have to ask for the notice.
    EXPECT_TRUE(f.repository.listStored().empty());
    EXPECT_THAT(
        f.repository.unreadableNotice(),
        testing::Optional(testing::HasSubstr("The stored list of self-hosted apps could not be read")));
    // Both changes are refused, even the removal of an app that could not be found anyway, since
    // either would have to write the list back.
    EXPECT_THROW(f.repository.create(app("com.example.Demo")), UnreadableStoredValueError);
    EXPECT_THROW(f.repository.remove(app("com.example.Demo")), UnreadableStoredValueError);
    EXPECT_EQ(f.settings->storage.at("localApps"), foreign);
    // An entry with nothing this version knows is kept the same way, and is not found by id.
    f.settings->storage["localApps"] = R"([{"name": "no other members"}])";
    // The only entry has no id to match, so the update fails as for an app that is not stored. The
    // create below still works, because the value is a list and can be added to.
    EXPECT_THROW(f.repository.update(app("com.example.Demo")), AppRepositoryError);
    f.repository.create(app("com.example.Demo"));
    EXPECT_EQ(f.repository.listStored().size(), 1u);
    EXPECT_THAT(f.settings->storage.at("localApps"),
                testing::StartsWith(R"([{"name": "no other members"},)"));
}

TEST(LocalAppRepository, AnEntryItCannotReadHoldsTheBundleIdentifierItNames) {
    // This entry names no id, so its bundle identifier is all that ties it to an app.
    const std::string newer =
        R"({"name": "Newer", "storage": {"coldStore": {"bucket": "b"}}, "bundleIdentifier": "com.example.Newer"})";
    const LocalApp first = app("com.example.First", "first");
    Fixture f;
    f.settings->storage["localApps"] = "[" + json::dump(json::encode(first)) + "," + newer + "]";
    const std::string before = f.settings->storage.at("localApps");

    // Every road that would store that app again, or read it as missing, is refused.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"create", [&] { f.repository.create(app("com.example.Newer", "again")); }},
        {"checked create", [&] { f.repository.createChecked(app("com.example.Newer", "again")); }},
        {"fetch stored", [&] { f.repository.fetchStored("com.example.Newer"); }},
        {"fetch", [&] { f.repository.fetch("com.example.Newer"); }},
        {"refuse", [&] { f.repository.refuseUnreadable("com.example.Newer"); }},
    };
    // All the calls run against the same repository and the same text, so a write by one of them
    // would show in the comparison that ends its round.
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        try {
            // Only UnreadableAppError is caught below; any other exception leaves the test and
            // fails it, so a general storage error does not count as a refusal.
            call();
            ADD_FAILURE() << "not refused";
        } catch (const UnreadableAppError& error) {
            EXPECT_THAT(error.what(),
                        testing::HasSubstr("The stored self-hosted app com.example.Newer cannot be "
                                           "read (it was written by a newer version of Tarvo, or is "
                                           "damaged)"));
            EXPECT_THAT(error.what(), testing::HasSubstr("remove its entry from the \"localApps\" list"));
        }
        EXPECT_EQ(f.settings->storage.at("localApps"), before);
    }
    // Other bundle identifiers are not held by it.
    EXPECT_EQ(f.repository.fetchStored("com.example.First"), first);
    EXPECT_EQ(f.repository.fetchStored("com.example.Other"), std::nullopt);
    f.repository.create(app("com.example.Other", "other"));
    // The two are the first app and the new one; the unreadable entry is still stored but not
    // counted.
    EXPECT_EQ(f.repository.listStored().size(), 2u);

    // A list that cannot be read at all may hold any app: none is read as missing.
    f.settings->storage["localApps"] = R"({"apps": "kept elsewhere"})";
    EXPECT_THROW(f.repository.fetchStored("com.example.Other"), UnreadableAppError);
}

TEST(LocalAppRepository, ReadsEachAppsReleasesFromItsAppcast) {
    Fixture f;
    S3Server server;
    TempDir dir;
    // The three apps cover the outcomes of reading a feed: one gets releases, one has a key but no
    // appcast, and one has an appcast but loses its key.
    LocalApp released = inServer(f, server, "com.example.Demo", "demo");
    LocalApp fresh = inServer(f, server, "com.example.Fresh", "fresh");
    LocalApp keyless = inServer(f, server, "com.example.Keyless", "keyless");
    const S3Credentials credentials = f.keyChain->getS3Credentials("com.example.Demo");
    publish(released, credentials, 44, dir);
    publish(released, credentials, 45, dir);
    publish(keyless, credentials, 7, dir);
    // Taken away only after publishing, so an empty release list can come from the missing key
    // alone and not from a missing appcast.
    f.keyChain->credentials.erase("com.example.Keyless");

    std::vector<LocalApp> apps = f.repository.list();
    ASSERT_EQ(apps.size(), 3u);
    ASSERT_EQ(apps[0].releases.size(), 2u);
    // The newest release comes first: 45 was published after 44 and stands at index 0.
    EXPECT_EQ(apps[0].releases[0].bundleVersion, 45);
    EXPECT_TRUE(apps[1].releases.empty()) << "no appcast yet";
    EXPECT_TRUE(apps[2].releases.empty()) << "no access key";
    // An app whose feed cannot be read for want of a key keeps its place in the list.
    EXPECT_EQ(apps[2].id, keyless.id);
    EXPECT_EQ(f.repository.fetch("com.example.Demo").releases, apps[0].releases);

    // A bucket that refuses the key fails the whole list.
    f.keyChain->setS3Credentials({S3Server::accessKeyId, SecretText("wrong secret")}, "com.example.Fresh");
    // A missing key is tolerated but a refused one is not: this app had no appcast before either,
    // yet now the call throws instead of giving no releases.
    EXPECT_THROW(f.repository.list(), Error);
    EXPECT_THROW(f.repository.fetch("com.example.Fresh"), Error);
    // Fetching one app reads that app's feed only, so the bad key of another does not disturb it.
    EXPECT_EQ(f.repository.fetch("com.example.Demo").releases.size(), 2u);
}

TEST(LocalAppRepository, AppsComeBackInStoredOrderWhateverAnswersFirst) {
    // Each app's appcast answers later the earlier the app is stored.
    class SlowFeed : public FeedOnly {
    public:
        SlowFeed(std::string feed, std::chrono::milliseconds wait) : feed_(std::move(feed)), wait_(wait) {}
        std::optional<std::string> downloadAppcast() override {
            std::this_thread::sleep_for(wait_);
            return feed_;
        }

    private:
        std::string feed_;
        std::chrono::milliseconds wait_;
    };
    auto settings = std::make_shared<MockStorageController>();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    LocalAppRepository repository(
        settings, keyChain, [](const S3Configuration& configuration, const S3Credentials&) {
            // The path prefix carries the app's position into the factory, which is given only the
            // storage configuration and the key.
            const int position = std::stoi(*configuration.pathPrefix);
            AppcastEditor editor("Demo", configuration.publicBaseURL, false);
            AppcastItem item{.title = "t",
                             .enclosureURL = Url::constant("https://downloads.example.com/x.dmg"),
                             .version = position,
                             .shortVersionString = "1"};
            // Positions 0, 1 and 2 wait 300, 200 and 100 milliseconds. Read at the same time, the
            // last stored app answers first, so collecting answers as they arrive would reverse
            // the list.
            return std::make_shared<SlowFeed>(editor.upsertItem(item, std::nullopt),
                                              std::chrono::milliseconds(300 - 100 * position));
        });
    for (int position = 0; position < 3; ++position) {
        LocalApp stored = app("com.example.App" + std::to_string(position), std::to_string(position));
        // Without a key the app would be listed with no releases, and its slow feed would play no
        // part.
        keyChain->setS3Credentials({"key", SecretText("secret")}, stored.bundleIdentifier);
        repository.create(stored);
    }
    std::vector<LocalApp> apps = repository.list();
    ASSERT_EQ(apps.size(), 3u);
    for (int position = 0; position < 3; ++position) {
        EXPECT_EQ(apps[position].bundleIdentifier, "com.example.App" + std::to_string(position));
        ASSERT_EQ(apps[position].releases.size(), 1u);
        // The version equals the position, so this also shows that each feed was matched to its
        // own app, which the order of the identifiers alone would not.
        EXPECT_EQ(apps[position].releases[0].bundleVersion, position);
    }
}

TEST(LocalAppRepository, TheFirstFailedAppcastFailsTheListWithoutWaitingForTheOthers) {
    // One storage answers only when the test lets it; the other refuses at once.
    struct Gate {
        // Guards both flags. The one condition variable announces changes to either, so it is
        // signalled with notify_all and each waiter checks its own flag.
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool answered = false;
    };
    class HeldFeed : public FeedOnly {
    public:
        explicit HeldFeed(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        std::optional<std::string> downloadAppcast() override {
            std::unique_lock lock(gate_->mutex);
            // The predicate also covers a gate opened before this read began, when the signal has
            // already passed.
            gate_->changed.wait(lock, [&] { return gate_->open; });
            gate_->answered = true;
            gate_->changed.notify_all();
            return std::nullopt;
        }

    private:
        // Shared ownership, because this read can still be waiting after list() has thrown, and
        // the gate must live as long as it does.
        std::shared_ptr<Gate> gate_;
    };
    class RefusingFeed : public FeedOnly {
    public:
        std::optional<std::string> downloadAppcast() override {
            throw Error("S3 download failed: AccessDenied");
        }
    };
    auto gate = std::make_shared<Gate>();
    auto settings = std::make_shared<MockStorageController>();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    // The return type is spelled out because the two branches return pointers to different
    // classes, from which a lambda cannot deduce one type.
    LocalAppRepository repository(settings, keyChain,
                                  [gate](const S3Configuration& configuration,
                                         const S3Credentials&) -> std::shared_ptr<AppcastStorageProvider> {
                                      if (configuration.pathPrefix == "held")
                                          return std::make_shared<HeldFeed>(gate);
                                      return std::make_shared<RefusingFeed>();
                                  });
    // The held app is stored first, so a repository that waited for its reads in stored order
    // would block on it and never reach the refusal in time.
    for (const char* prefix : {"held", "refusing"}) {
        LocalApp stored = app(std::string("com.example.") + prefix, prefix);
        keyChain->setS3Credentials({"key", SecretText("secret")}, stored.bundleIdentifier);
        repository.create(stored);
    }

    // Should the list wait for the held read after all, it is let go after a while, so that the
    // test fails instead of hanging.
    std::thread watchdog([gate] {
        std::unique_lock lock(gate->mutex);
        // The wait gives false only if five seconds pass with the gate still closed. The lock is
        // held again by then, so the flag can be set right here.
        if (!gate->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; })) {
            gate->open = true;
            gate->changed.notify_all();
        }
    });
    try {
        repository.list();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "S3 download failed: AccessDenied");
    }
    {
        // The block ends the lock's life before the join below; the watchdog needs this mutex to
        // wake up and finish.
        std::unique_lock lock(gate->mutex);
        // Had the watchdog opened the gate to free a waiting list(), the held read would have
        // answered by now and this would fail.
        EXPECT_FALSE(gate->answered) << "the list failed while the other read was still waiting";
        gate->open = true;
        gate->changed.notify_all();
        // Waiting releases the mutex, which lets the held read go on. Its answer is awaited so
        // that the read is not left blocked at the gate when the test ends.
        EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->answered; }));
    }
    // The gate is open by now, so the watchdog returns without using up its five seconds.
    watchdog.join();
}

TEST(LocalAppRepository, TwoProgramsChangingTheListAtOnceKeepEachOthersApps) {
    constexpr int appsPerWriter = 20;
    const int succeeded = runInForks(2, [](int writer) {
        // Each process builds its own repository and keychain, so the stored list is the only
        // thing the two writers have in common.
        LocalAppRepository own(std::make_shared<UserDefaultsStorageController>(std::nullopt),
                               std::make_shared<MemoryKeyChain>());
        std::optional<LocalApp> first;
        for (int i = 0; i < appsPerWriter; ++i) {
            LocalApp made =
                own.create(app("com.example.w" + std::to_string(writer) + "." + std::to_string(i)));
            // The first app is remembered for the update and the removal below, so all three kinds
            // of change run against the other writer's.
            if (!first)
                first = made;
        }
        first->name = "Renamed";
        own.update(*first);
        own.remove(*first);
    });
    EXPECT_EQ(succeeded, 2);
    // Built after both writers are done, in the parent process, so it reads what they left in the
    // stored list.
    const LocalAppRepository repository(std::make_shared<UserDefaultsStorageController>(std::nullopt),
                                        std::make_shared<MemoryKeyChain>());
    std::set<std::string> kept;
    for (const LocalApp& stored : repository.listStored())
        kept.insert(stored.bundleIdentifier);
    // Each writer creates 20 apps and removes one, which leaves 19 each and 38 together. A change
    // written over the other program's would lose apps, or bring back a removed one.
    EXPECT_EQ(kept.size(), 2u * (appsPerWriter - 1));
    // Identifiers are made of writer and index: w0.0 is the first app of writer 0, which it
    // removed, and w1.19 is the last one of writer 1.
    EXPECT_FALSE(kept.contains("com.example.w0.0"));
    EXPECT_TRUE(kept.contains("com.example.w1.19"));
}
