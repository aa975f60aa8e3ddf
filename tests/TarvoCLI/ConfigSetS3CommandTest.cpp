/*
 * Checks `config set s3`, which edits one member of an app's S3 configuration inside the stored
 * list of self-hosted apps. Most tests seed that list, run the command and compare the complete
 * list with an edited copy, so damage to a neighbouring app shows as well. Further tests cover
 * refused addresses, a change that would give two apps the same feed, and stores that cannot be
 * read or written. The last two deal with concurrency: two real processes writing at once, and a
 * command that waits for the settings lock held by the test.
 */
#include "CommandRunner.hpp"
#include "Platform/FileLock.hpp"
#include "Platform/PreferencesSuite.hpp"

#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <future>
#include <gmock/gmock.h>
#include <sstream>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

// Starts from the mock and gives it a new random id, so two apps with the same bundle identifier
// are still different entries when lists are compared.
LocalApp localApp(const std::string& bundleIdentifier, const std::string& bucket) {
    LocalApp app = LocalApp::mock();
    app.id = Uuid::random();
    app.bundleIdentifier = bundleIdentifier;
    app.storage.s3.bucket = bucket;
    return app;
}

// Builds a new repository over newly opened settings, so the comparison sees what was written to
// the store and not a list cached during the command.
std::vector<LocalApp> storedApps() {
    auto settings = CommandEnvironment::defaultSettings();
    return LocalAppRepository(std::move(settings), nullptr).listStored();
}

struct S3Runner : CommandRunner {
    // Two entries share com.ada.App, with a stranger between them. A change must reach index 0
    // alone; one at index 2 would mean that the last match was taken, or both.
    std::vector<LocalApp> seeded = {localApp("com.ada.App", "first"), localApp("com.other.App", "other"),
                                    localApp("com.ada.App", "second")};
    // `seeded` is initialised before this body runs, so the list is complete when it is stored.
    // Tests that alter `seeded` later have to store it again themselves.
    S3Runner() { CommandEnvironment::defaultSettings()->set(seeded, LocalAppRepository::storageKey); }
    Result set(const std::string& field, const std::string& value,
               const std::string& bundleId = "com.ada.App") {
        return run({"config", "set", "s3", field, value, "-b", bundleId});
    }
};

} // namespace

// `expected` starts as a copy of the seeded list and collects one edit per command, so every
// comparison also proves that earlier changes survived.
TEST(ConfigSetS3Command, ChangesOneMemberOfTheFirstMatchingApp) {
    S3Runner runner;
    auto result = runner.set("public-url", "https://downloads.example.com/ada");
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("Set s3.public-url to https://downloads.example.com/ada"));
    auto expected = runner.seeded;
    expected[0].storage.s3.publicBaseURL = Url::constant("https://downloads.example.com/ada");
    EXPECT_EQ(storedApps(), expected);

    // `apply` makes the same edit on the expected list that the command should make in the store.
    // An empty path-prefix is stored as an empty text, which is a valid value here and not a
    // refusal.
    struct Case {
        std::string field;
        std::string value;
        std::function<void(S3Configuration&)> apply;
    } cases[] = {
        {"bucket", "new-bucket", [](S3Configuration& s3) { s3.bucket = "new-bucket"; }},
        {"region", "eu-central-1", [](S3Configuration& s3) { s3.region = "eu-central-1"; }},
        {"endpoint", "https://s3.example.net",
         [](S3Configuration& s3) { s3.endpoint = Url::constant("https://s3.example.net"); }},
        {"path-prefix", "", [](S3Configuration& s3) { s3.pathPrefix = ""; }},
        {"appcast-path", "feeds/appcast.xml",
         [](S3Configuration& s3) { s3.appcastPath = "feeds/appcast.xml"; }},
    };
    for (const auto& [field, value, apply] : cases) {
        SCOPED_TRACE(field);
        auto outcome = runner.set(field, value);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_THAT(outcome.out, HasSubstr("Set s3." + field + " to " + value + "\n"));
        apply(expected[0].storage.s3);
        EXPECT_EQ(storedApps(), expected);
    }
}

// Address fields are validated before anything is saved; the list is compared once after all five
// refusals, so a single slip among them would show.
TEST(ConfigSetS3Command, RefusesBadAddressesAndUnknownApps) {
    S3Runner runner;
    auto empty = runner.set("endpoint", "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "Invalid URL: \n");
    EXPECT_EQ(runner.set("public-url", "not a url").out, "Invalid URL: not a url\n");
    // What setup refuses is refused here too: another scheme, or no host.
    EXPECT_EQ(runner.set("endpoint", "ftp://x").out, "Invalid URL: ftp://x\n");
    EXPECT_EQ(runner.set("public-url", "https:///path").out, "Invalid URL: https:///path\n");
    // Without "//" the part before the colon reads as a scheme, so a bare host with a port is no
    // usable address, however natural it looks to type.
    EXPECT_EQ(runner.set("endpoint", "minio.local:9000").out, "Invalid URL: minio.local:9000\n");
    EXPECT_EQ(storedApps(), runner.seeded);

    // None of the seeded apps has this bundle identifier, so the command has to report it and must
    // not add an entry.
    auto unknown = runner.set("bucket", "b", "com.hosted.App");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "App not found. Run `tarvo release` first to set up your app.\n");

    // A list that does not decode is no list without apps: it is told of and left as it is.
    CommandEnvironment::defaultSettings()->setData(LocalAppRepository::storageKey, "[{\"broken\":");
    EXPECT_THAT(runner.set("bucket", "b").out,
                testing::StartsWith("Failed to save: The stored list of self-hosted apps cannot be read"));
    // The raw text is compared, because a list that cannot be decoded could not be compared as
    // apps. Saving over it would destroy whatever the user might still recover.
    EXPECT_EQ(CommandEnvironment::defaultSettings()->data(LocalAppRepository::storageKey), "[{\"broken\":");
}

TEST(ConfigSetS3Command, AStoreThatCannotWriteIsReported) {
    struct FailingStore : MockStorageController {
        // The seeded list can still be read through the mock, so the command finds its app and
        // fails at the write alone.
        void setData(const std::string&, std::string) override {
            throw std::runtime_error("suite is locked");
        }
    };
    CommandRunner runner;
    runner.environment.openSettings = [] {
        auto store = std::make_unique<FailingStore>();
        // Filled directly in the mock's map, since going through `setData` would throw. The dates
        // have to be encoded in the form the repository decodes, or the test would end in the
        // unreadable-list error instead.
        store->storage[LocalAppRepository::storageKey] =
            json::dump(json::encode(std::vector<LocalApp>{localApp("com.ada.App", "first")},
                                    json::DateCoding::secondsSinceReferenceDate));
        return store;
    };
    auto result = runner.run({"config", "set", "s3", "bucket", "b", "-b", "com.ada.App"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to save: suite is locked\n");
}

// A feed counts as shared by where it ends up, not by how its parts are written. Each refusal must
// name the other app and leave the list as it was.
TEST(ConfigSetS3Command, AChangeThatMakesTheFeedAnotherAppsIsRefusedHoweverSpelled) {
    S3Runner runner;
    // com.other.App publishes to the bucket's root, under its own public address.
    runner.seeded[1].storage.s3.bucket = "first";
    // Having no prefix means the bucket's root, and so do "/" and "//"; with the same bucket, both
    // spellings land on this app's feed.
    runner.seeded[1].storage.s3.pathPrefix = std::nullopt;
    runner.seeded[1].storage.s3.publicBaseURL = Url::constant("https://other.example.com/sample-app");
    CommandEnvironment::defaultSettings()->set(runner.seeded, LocalAppRepository::storageKey);
    // The scheme and the host are compared without regard to case, and 443 is the default port of
    // https, so the last address is the other app's host in disguise.
    const std::pair<const char*, const char*> sameFeed[] = {
        {"path-prefix", "/"},
        {"path-prefix", "//"},
        {"public-url", "HTTPS://Other.Example.com:443/"}, // another object at the same public link
    };
    // Dot segments are refused before the feed is looked at: links through them would name other files.
    for (const auto& [field, value] :
         {std::pair{"path-prefix", "."}, std::pair{"appcast-path", "../appcast.xml"}}) {
        auto refused = runner.set(field, value);
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.out, HasSubstr("must not hold \".\" or \"..\" segments"));
        EXPECT_EQ(storedApps(), runner.seeded);
    }
    for (const auto& [field, value] : sameFeed) {
        SCOPED_TRACE(std::string(field) + " " + value);
        auto refused = runner.set(field, value);
        EXPECT_EQ(refused.status, 1);
        // The message ends by asking for another choice; its middle depends on the field, so the
        // two fixed parts around it are checked separately.
        EXPECT_THAT(refused.out, HasSubstr("is already the feed of \"" + runner.seeded[1].name +
                                           "\" (com.other.App). Choose another "));
        EXPECT_THAT(refused.out, HasSubstr(" for com.ada.App.\n"));
        EXPECT_EQ(storedApps(), runner.seeded);
    }
    // A prefix of its own separates the feeds again, which shows that sharing a bucket is not
    // refused in itself.
    EXPECT_EQ(runner.set("path-prefix", "ada").status, 0);

    // Apps that shared a feed before (stored by hand, or before this check): a change that
    // brings nothing new about is no refusal.
    runner.seeded[1].storage.s3 = runner.seeded[0].storage.s3;
    CommandEnvironment::defaultSettings()->set(runner.seeded, LocalAppRepository::storageKey);
    // The region has no part in telling feeds apart, so an overlap that was there before must not
    // block this edit.
    EXPECT_EQ(runner.set("region", "eu-west-1").status, 0);
}

TEST(ConfigSetS3Command, TwoProgramsChangingTwoMembersAtOnceKeepBoth) {
    // Two real programs, each changing another member of the same app at the same moment.
    const std::string tarvo = (buildDir() / "bin" / "tarvo").string();
    // A lost update depends on timing and may not show in one attempt, so the race is repeated and
    // the losses are counted over all rounds.
    const int rounds = 20;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<LocalApp> seeded = {localApp("com.ada.App", "first"),
                                              localApp("com.other.App", "other")};
        // Seeding again puts both members back, so a value from the previous round cannot pass for
        // a successful write in this one.
        CommandEnvironment::defaultSettings()->set(seeded, LocalAppRepository::storageKey);
        const std::string region = "region-" + std::to_string(round);
        const std::string prefix = "prefix-" + std::to_string(round);
        // Both programs are started before either is waited for; waiting in between would run them
        // one after the other and remove the race.
        BackgroundChild first({tarvo, "config", "set", "s3", "region", region, "-b", "com.ada.App"});
        BackgroundChild second({tarvo, "config", "set", "s3", "path-prefix", prefix, "-b", "com.ada.App"});
        for (BackgroundChild* child : {&first, &second}) {
            auto result = child->wait(std::chrono::seconds(60));
            ASSERT_TRUE(result);
            EXPECT_EQ(result->exitCode, 0) << result->out << result->err;
        }
        const std::vector<LocalApp> stored = storedApps();
        ASSERT_EQ(stored.size(), 2u);
        const S3Configuration& s3 = stored[0].storage.s3;
        // The comparison binds looser than it looks: `lost` grows by the truth of the whole
        // condition, so a round adds 1 at most, even if both members are wrong.
        lost += s3.region != region || s3.pathPrefix != prefix;
        EXPECT_EQ(stored[1], seeded[1]);
    }
    EXPECT_EQ(lost, 0) << "rounds that lost a change, of " << rounds;
}

namespace {

/// A stream's text, with word from the writing thread once a given text is in it.
class WatchedText : public std::stringbuf {
public:
    // The buffer gathers everything written to it, and `seen()` hands out the future that becomes
    // ready once the awaited text is there. A promise gives its future once, so `seen()` may be
    // called a single time.
    explicit WatchedText(std::string awaited) : awaited_(std::move(awaited)) {}
    std::future<void> seen() { return seen_.get_future(); }

protected:
    // An ostream calls this when it is flushed, so the text is looked for at flushes and not at
    // each character. A message that is written but not flushed would leave the waiting test to
    // time out.
    int sync() override {
        if (!told_ && str().find(awaited_) != std::string::npos) {
            // Later flushes find the text again, and setting a promise twice throws, so the flag
            // lets the first hit alone through.
            told_ = true;
            seen_.set_value();
        }
        return 0;
    }

private:
    std::string awaited_;
    std::promise<void> seen_;
    bool told_ = false;
};

} // namespace

// The test plays the other program: it holds the lock, waits until the command says that it is
// waiting, lets go, and then expects the change to be saved.
TEST(ConfigSetS3Command, AWaitForTheSettingsLockIsToldAndTheChangeLandsOnceItIsFree) {
    S3Runner runner;
    WatchedText errors("Waiting for another program to finish changing the Tarvo settings...\n");
    std::ostream error(&errors);
    runner.environment.streams.error = &error;
    // Fetched before the command starts, so the main thread does not touch the promise while the
    // other thread is writing.
    std::future<void> told = errors.seen();
    // Another program's change of the settings, under way.
    std::optional<FileLock> held(std::in_place, PreferencesSuite::standard().path().string() + ".lock");
    // The launch policy forces a separate thread. A deferred call would start at `get()`, and the
    // wait below would not see any message.
    auto command = std::async(std::launch::async, [&] { return runner.set("bucket", "moved"); });
    // The outcome is kept and checked later. A fatal assertion here would leave the test with the
    // lock still held, and the future's destructor would then wait for a command that cannot
    // finish.
    const bool wasTold = told.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // The lock has to go before `get()`, or the two would wait for each other.
    held.reset();
    const auto result = command.get();
    EXPECT_TRUE(wasTold) << errors.str();
    EXPECT_EQ(result.status, 0) << result.out << errors.str();
    auto expected = runner.seeded;
    expected[0].storage.s3.bucket = "moved";
    EXPECT_EQ(storedApps(), expected);
}
