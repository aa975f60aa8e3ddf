/*
 * Checks how a release travels from a package on disk to a bucket and its appcast feed, and what
 * is left behind when a step fails or two runs overlap. An upload stores the package under a
 * versioned key, writes the feed, then copies the package to a fixed name if its build is the
 * highest published stable one. The plain tests share a fixture with its own storage server and
 * bucket, and read the results back from there. The tests of overlap and lost answers put
 * forwarding proxies in front of a server, whose callbacks hold requests or change answers. Atomic
 * flags set in those callbacks fix the order of events, and the polling loops have an upper bound
 * so that a broken order ends as a failed check.
 */
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"

#include "Appcast/AppcastEditor.hpp"
#include "Appcast/AppcastEditorError.hpp"
#include "SelfHostedStorage.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/S3Peers.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

// Joins the storage server and its clients from the base class with a temporary folder and an
// uploader. A test that needs a clean bucket makes a new one, which is why the table tests build
// it inside their loops.
struct Fixture : SelfHostedStorage {
    TempDir dir;
    // The arguments come from the base class, which C++ constructs before this member, so they are
    // ready here. The uploader lives as long as the fixture, so what one call learns about the
    // feed can carry over into the next.
    AppcastReleaseUploader uploader{app, storage, configuration.publicBaseURL, true};

    BundleInfo bundle(std::int64_t version, const std::string& versionString,
                      const std::string& name = "Demo") {
        return demoBundle(dir.path(), version, versionString, name);
    }
    // A feed that was never written gives an empty list, the same as a feed without items, so a
    // size check alone does not tell the two apart.
    std::vector<AppcastItem> items() {
        auto feed = storage->downloadAppcast();
        return feed ? AppcastEditor("Demo", configuration.publicBaseURL, false).parseItems(*feed)
                    : std::vector<AppcastItem>{};
    }
    // Returns the whole metadata text that the server keeps beside the object, not just the type,
    // so callers look for a substring. If the file cannot be opened the text is empty and such a
    // check fails.
    std::string contentType(const std::string& key) const {
        std::ifstream in(server.directory() / "test-bucket" / (key + "._S3rver_metadata.json"));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

/// Releases `package` as build 45 (1.2.3) of the demo app through `configuration`'s endpoint:
/// whether it was told as released; a run that another run of the build came before says so.
bool releaseOfBuild45(const App& app, const S3Configuration& configuration,
                      const std::filesystem::path& package, const std::string& signature) {
    // Each call makes its own uploader and storage, so two runs in one process share no client
    // state and meet only at the server and at whatever lock their endpoint gives them.
    AppcastReleaseUploader uploader(app, std::make_shared<S3AppcastStorage>(configuration, demoCredentials()),
                                    configuration.publicBaseURL, true);
    try {
        // The bundle goes beside the package, so runs that overlap must be given packages in
        // different folders.
        uploader.upload(package, demoBundle(package.parent_path(), 45, "1.2.3"), signature, {});
        return true;
    } catch (const AppcastStorageError& error) {
        // Another storage error still returns false but fails the test here. An exception of
        // another type leaves the function, and on a std::thread that would end the whole process.
        EXPECT_THAT(error.what(), HasSubstr("by another release of build 45 while this one ran"));
        return false;
    }
}

} // namespace

TEST(AppcastReleaseUploader, FirstReleaseCreatesTheFeedAndTheNextGoesFirst) {
    Fixture f;
    auto dmg = f.dir.write("Demo.dmg", "disk image one");
    ReleaseConfiguration configuration{.releaseNotes = "First"};

    UploadResult first = f.uploader.upload(dmg, f.bundle(45, "1.2.3"), "c2lnMQ==", configuration);

    // Stops the test here if there is no URL, because the lines below dereference it.
    ASSERT_TRUE(first.downloadURL.has_value());
    EXPECT_EQ(first.downloadURL->text(), "https://downloads.example.com/demo/releases/Demo-1.2.3-45.dmg");
    // The size is the byte count of the package: "disk image one" has 14 characters. The feed item
    // further down must carry the same number as its enclosure length.
    EXPECT_EQ(first.fileSize, 14);
    EXPECT_EQ(f.object("releases/Demo-1.2.3-45.dmg"), "disk image one");
    EXPECT_EQ(f.object("releases/Demo.dmg"), "disk image one") << "the fixed-name copy";
    EXPECT_THAT(f.contentType("releases/Demo-1.2.3-45.dmg"), HasSubstr("application/x-apple-diskimage"));
    std::vector<AppcastItem> items = f.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, 45);
    EXPECT_EQ(items[0].title, "1.2.3 (45)");
    EXPECT_EQ(items[0].edSignature, "c2lnMQ==");
    EXPECT_EQ(items[0].enclosureLength, 14);
    EXPECT_EQ(items[0].enclosureURL, *first.downloadURL);
    EXPECT_TRUE(items[0].isPublished);

    const Release& release = first.release;
    EXPECT_EQ(release.title, "1.2.3 (45)");
    EXPECT_EQ(release.bundleVersion, 45);
    EXPECT_EQ(release.downloadURL, first.downloadURL);
    EXPECT_EQ(release.releaseNotes, "First");
    EXPECT_TRUE(release.createdAt.has_value());
    EXPECT_EQ(release.id.version(), 4);
    ASSERT_NE(first.app.local(), nullptr);

    auto zip = f.dir.write("Demo.zip", "zip two");
    UploadResult second = f.uploader.upload(zip, f.bundle(46, "1.3"), "c2lnMg==", configuration);
    EXPECT_NE(second.release.id, first.release.id);
    // The stored type follows the extension of the package of this release, so a zip after a disk
    // image changes it.
    EXPECT_THAT(f.contentType("releases/Demo-1.3-46.zip"), HasSubstr("application/zip"));
    std::vector<AppcastItem> after = f.items();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].version, 46);
    // Compares the whole item, so parsing the feed and writing it again with a new entry must not
    // lose or alter a field of the older one.
    EXPECT_EQ(after[1], items[0]) << "the older item is kept as it was";
}

TEST(AppcastReleaseUploader, FixedNameCopyOnlyForPublishedDefaultChannelDiskImagesAndZips) {
    struct Case {
        std::string file;
        std::optional<std::string> channel;
        bool isPublished;
        std::string versionedKey;
        std::string contentType;
        bool copied;
    };
    // The first row meets the conditions for a copy. The beta row and the draft row each break one
    // of them, so a wrong result points to a single rule.
    for (const Case& c : std::vector<Case>{
             {"Demo.zip", std::nullopt, true, "releases/Demo-1.2.3-45.zip", "application/zip", true},
             {"Demo.DMG", std::nullopt, true, "releases/Demo-1.2.3-45.DMG", "application/zip", true},
             {"Demo.dmg", "beta", true, "releases/Demo-1.2.3-45.dmg", "application/x-apple-diskimage", false},
             {"Demo.dmg", std::nullopt, false, "releases/Demo-1.2.3-45.dmg", "application/x-apple-diskimage",
              false},
         }) {
        // A new bucket for each row, otherwise the copy made by an earlier row would still be
        // there when a later row expects none.
        Fixture f;
        auto package = f.dir.write(c.file, "bytes");
        f.uploader.upload(package, f.bundle(45, "1.2.3"), "c2ln",
                          ReleaseConfiguration{.channel = c.channel, .isPublished = c.isPublished});
        EXPECT_EQ(f.object(c.versionedKey), "bytes") << c.file;
        EXPECT_THAT(f.contentType(c.versionedKey), HasSubstr(c.contentType)) << c.file;
        // extension() keeps the dot, so substr(1) drops it: "Demo.zip" gives "releases/Demo.zip".
        // The case of the extension is kept, so "Demo.DMG" is looked up as "releases/Demo.DMG".
        const std::string copy =
            "releases/Demo." + std::filesystem::path(c.file).extension().string().substr(1);
        EXPECT_EQ(f.object(copy).has_value(), c.copied) << c.file;
        std::vector<AppcastItem> items = f.items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].channel, c.channel);
        EXPECT_EQ(items[0].isPublished, c.isPublished);
    }
}

TEST(AppcastReleaseUploader, TheFixedNameCopyFollowsOnlyTheHighestPublishedStableBuild) {
    Fixture f;
    // The order matters: 7 takes the link, 11 moves it, and 9 comes last but is lower than 11, so
    // it must not take it. A rule of "the latest upload wins" would leave "build 9".
    for (const std::int64_t version : {7, 11, 9})
        f.uploader.upload(f.dir.write("Demo.zip", "build " + std::to_string(version)),
                          f.bundle(version, "0." + std::to_string(version)), "c2ln", {});
    EXPECT_EQ(f.object("releases/Demo.zip"), "build 11");
    // An older build, a beta and a draft above it leave the link on 11; a higher one moves it.
    f.uploader.upload(f.dir.write("Demo.zip", "build 5"), f.bundle(5, "0.5"), "c2ln", {});
    f.uploader.upload(f.dir.write("Demo.zip", "build 12 beta"), f.bundle(12, "0.12"), "c2ln",
                      {.channel = "beta"});
    f.uploader.upload(f.dir.write("Demo.zip", "build 13 draft"), f.bundle(13, "0.13"), "c2ln",
                      {.isPublished = false});
    EXPECT_EQ(f.object("releases/Demo.zip"), "build 11");
    f.uploader.upload(f.dir.write("Demo.zip", "build 14"), f.bundle(14, "0.14"), "c2ln", {});
    EXPECT_EQ(f.object("releases/Demo.zip"), "build 14");
    // Builds 7, 11, 9, 5, 12, 13 and 14 are all listed. Losing the link does not keep an older
    // build, a beta or a draft out of the feed.
    EXPECT_EQ(f.items().size(), 7u);
}

TEST(AppcastReleaseUploader, AnOlderBuildsSlowCopyNeverLeavesTheFixedNameOnIt) {
    using namespace std::chrono_literals;
    // Build 9's copy crawls; build 12 is released while it is under way, on this computer (the
    // same address, so the same feed lock) or on another (another address of the same server,
    // so a lock of its own).
    for (const bool sameComputer : {true, false}) {
        SCOPED_TRACE(sameComputer ? "one computer" : "two computers");
        Fixture f;
        ForwardingProxy proxy(f.server.endpoint());
        std::atomic<bool> slowCopySent = false;
        // Picks out one request by its headers. A copy inside S3 is a PUT with x-amz-copy-source,
        // and the source key of build 9 is "Demo-0.9-9.zip", which contains "-9.zip". The source
        // of build 12, "Demo-0.12-12.zip", does not, so its copy is not slowed.
        proxy.setDelay([&](const RecordedRequest& request) {
            const auto source = request.header("x-amz-copy-source");
            if (request.method != "PUT" || !source || source->find("-9.zip") == std::string::npos)
                return 0ms;
            // Raised before the delay is returned, so the main thread can start build 12 while
            // this copy is still waiting.
            slowCopySent = true;
            return 2000ms;
        });
        S3Configuration viaProxy = f.configuration;
        viaProxy.endpoint = Url::parse(proxy.baseUrl());
        const S3Credentials credentials = demoCredentials();
        const auto older = std::make_shared<S3AppcastStorage>(viaProxy, credentials);
        // Either storage writes to the same bucket. Going through the proxy gives build 12 the
        // address that build 9 uses, while the fixture's storage reaches the server directly under
        // another one.
        const std::shared_ptr<AppcastStorageProvider> newer =
            sameComputer ? std::make_shared<S3AppcastStorage>(viaProxy, credentials) : f.storage;
        // Both files are called Demo.zip, so they need folders of their own. They are written
        // before the thread starts, so neither run can pick up the bytes of the other.
        const auto nine = f.dir.write("nine/Demo.zip", "build 9");
        const auto twelve = f.dir.write("twelve/Demo.zip", "build 12");

        std::thread first([&] {
            AppcastReleaseUploader(f.app, older, f.configuration.publicBaseURL, true)
                .upload(nine, f.bundle(9, "0.9"), "c2ln", {});
        });
        // Waits at most about 10 seconds (1000 steps of 10 ms), so a copy that is never sent fails
        // the check below and does not hang the test.
        for (int i = 0; i < 1000 && !slowCopySent; ++i)
            std::this_thread::sleep_for(10ms);
        // This does not return on failure, so the join below is still reached. Destroying a thread
        // that has not been joined would terminate the process.
        EXPECT_TRUE(slowCopySent);
        AppcastReleaseUploader(f.app, newer, f.configuration.publicBaseURL, true)
            .upload(twelve, f.bundle(12, "0.12"), "c2ln", {});
        // The fixed name can be judged only after the join, when the slow copy has ended too.
        // Before that, "build 12" could still be written over by build 9.
        first.join();
        EXPECT_EQ(f.items().size(), 2u);
        EXPECT_EQ(f.object("releases/Demo.zip"), "build 12");
    }
}

TEST(AppcastReleaseUploader, AFailedCopyAfterTheFeedIsWrittenIsToldButTheReleaseStands) {
    Fixture f;
    f.uploader.upload(f.dir.write("Demo.dmg", "one"), f.bundle(45, "1.2.3"), "c2ln", {});
    // Wraps the fixture's storage, so the calls it does not fail reach the same bucket and the
    // fixture can read what they left.
    auto failing = std::make_shared<FailingStorage>(f.storage);
    failing->failCopy = true;
    AppcastReleaseUploader uploader(f.app, failing, f.configuration.publicBaseURL, true);
    const UploadResult result =
        uploader.upload(f.dir.write("Demo.dmg", "two"), f.bundle(46, "1.3"), "c2ln", {});
    // The failure comes back in the result and not as an exception, because by then the feed
    // already lists the build. A caller that treated it as a failed release would be wrong about
    // what users can download.
    ASSERT_TRUE(result.latestCopyFailure.has_value());
    EXPECT_EQ(result.latestCopyFailure->sourceFilename, "Demo-1.3-46.dmg");
    EXPECT_EQ(result.latestCopyFailure->destinationFilename, "Demo.dmg");
    EXPECT_EQ(result.latestCopyFailure->reason, "S3 copy failed: refused");
    EXPECT_EQ(f.items().at(0).version, 46) << "the release is live";
    // The link lags behind the feed here: it still serves build 45 while the feed lists 46 first.
    EXPECT_EQ(f.object("releases/Demo.dmg"), "one");
    // Goes through the fixture's own uploader, whose copy is not made to fail, so the field must
    // be empty again.
    EXPECT_FALSE(f.uploader.upload(f.dir.write("Demo.dmg", "three"), f.bundle(47, "1.4"), "c2ln", {})
                     .latestCopyFailure);
}

TEST(AppcastReleaseUploader, ABuildNumberAgainReplacesItsItemsButNeverAServedPackage) {
    Fixture f;
    f.uploader.upload(f.dir.write("Demo.dmg", "old"), f.bundle(45, "1.2.3"), "c2ln", {});
    // Kept as text, so the later comparison shows that the refused upload did not even rewrite the
    // feed with equal content.
    const std::optional<std::string> feed = f.storage->downloadAppcast();
    try {
        f.uploader.upload(f.dir.write("Demo.dmg", "newer"), f.bundle(45, "1.2.3"), "c2ln", {});
        // Reached only if the upload returns, since a throw goes straight to the handler.
        ADD_FAILURE() << "replaced a package the appcast serves";
    } catch (const AppcastStorageError& error) {
        EXPECT_STREQ(error.what(), "Upload failed: Demo-1.2.3-45.dmg is already published and the appcast "
                                   "points to it. Release a new build number, or delete that release first.");
    }
    EXPECT_EQ(f.object("releases/Demo-1.2.3-45.dmg"), "old");
    EXPECT_EQ(f.object("releases/Demo.dmg"), "old");
    EXPECT_EQ(f.storage->downloadAppcast(), feed);

    // The same build under another version text is another file: it replaces the item.
    f.uploader.upload(f.dir.write("Demo.dmg", "renamed"), f.bundle(45, "1.2.4"), "c2ln", {});
    std::vector<AppcastItem> items = f.items();
    // The key is now Demo-1.2.4-45.dmg, which nothing serves, so the upload is let through. Items
    // are matched by build number, so the entry for 1.2.3 is replaced and there is still one.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].shortVersionString, "1.2.4");

    // A package the appcast names but the bucket lost is put back.
    f.storage->deleteBinary("releases/Demo-1.2.4-45.dmg");
    // The refusal needs both a feed entry and a stored object. Here the entry exists but the
    // object was just deleted, so the same build and version may be uploaded again.
    f.uploader.upload(f.dir.write("Demo.dmg", "again"), f.bundle(45, "1.2.4"), "c2ln", {});
    EXPECT_EQ(f.object("releases/Demo-1.2.4-45.dmg"), "again");
}

TEST(AppcastReleaseUploader, TheCopyIsNamedAfterTheBundleNotTheApp) {
    Fixture f;
    // The local file is Demo.dmg while the bundle is called "Demo Pro". Only the extension of the
    // local file reaches the keys.
    f.uploader.upload(f.dir.write("Demo.dmg", "bytes"), f.bundle(45, "1.2.3", "Demo Pro"), "c2ln", {});
    EXPECT_TRUE(f.object("releases/Demo Pro-1.2.3-45.dmg").has_value());
    EXPECT_TRUE(f.object("releases/Demo Pro.dmg").has_value());
    EXPECT_FALSE(f.object("releases/Demo.dmg").has_value());
}

TEST(AppcastReleaseUploader, AFailedFeedWriteLeavesTheFeedTheFixedNameAndTheBucketAsBefore) {
    // The two ways a feed write can fail: the storage rejects it outright, or it goes through and
    // is then overwritten by someone else. Both must leave the same state behind.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "the write is refused" : "another writer writes over it each time");
        Fixture f;
        f.uploader.upload(f.dir.write("Demo.dmg", "one"), f.bundle(45, "1.2.3"), "c2ln", {});
        const std::optional<std::string> feed = f.storage->downloadAppcast();

        auto failing = std::make_shared<FailingStorage>(f.storage);
        failing->failAppcastUpload = refused;
        failing->loseAppcastUploads = !refused;
        // A zero budget keeps the run that loses its writes from spending time on further
        // attempts.
        failing->setRetryPolicy({.budget = std::chrono::milliseconds(0)});
        AppcastReleaseUploader uploader(f.app, failing, f.configuration.publicBaseURL, true);
        try {
            uploader.upload(f.dir.write("Demo.dmg", "two"), f.bundle(46, "1.3"), "c2ln", {});
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr(refused ? "refused" : "changed by another writer"));
        }
        EXPECT_EQ(f.storage->downloadAppcast(), feed);
        // Nothing names the new package: it is not left behind, and the stable link keeps
        // serving the build the feed lists.
        EXPECT_FALSE(f.object("releases/Demo-1.3-46.dmg").has_value());
        EXPECT_EQ(f.object("releases/Demo.dmg"), "one");
    }
}

TEST(AppcastReleaseUploader, AReleaseReadsTheFeedOnceBeforePackagingOnceToWriteAndOnceToCheck) {
    Fixture f;
    f.uploader.upload(f.dir.write("Demo.zip", "one"), f.bundle(45, "1.2.3"), "c2ln", {});
    // Counts exact lines in the server's request log, so reads of packages and other keys are not
    // included. Reads made by the test itself would count too, so none may stand between the two
    // samples.
    const auto feedReads = [&] {
        const auto requests = f.server.requests();
        return std::count(requests.begin(), requests.end(), "GET /test-bucket/releases/appcast.xml");
    };
    for (const bool checkedFirst : {true, false}) {
        SCOPED_TRACE(checkedFirst ? "checked before packaging" : "no check before");
        const auto before = feedReads();
        // Each round takes a new build number, because an uploaded package of the same name and
        // build would be refused as already published.
        const std::int64_t build = checkedFirst ? 46 : 47;
        if (checkedFirst)
            f.uploader.checkBeforePackaging(f.bundle(build, "1.3"), "zip");
        f.uploader.upload(f.dir.write("Demo.zip", "two"), f.bundle(build, "1.3"), "c2ln", {});
        // The total is 3 in both rounds. With the check first, its read stands in for the one the
        // upload would otherwise make before storing the package, so the upload itself adds two.
        // Without it, the upload makes all three.
        EXPECT_EQ(feedReads() - before, 3);
        EXPECT_EQ(f.object("releases/Demo.zip"), "two");
    }
}

TEST(AppcastReleaseUploader, AFeedChangedAfterTheCheckIsEditedAsItIsNow) {
    Fixture f;
    f.uploader.upload(f.dir.write("Demo.zip", "one"), f.bundle(45, "1.2.3"), "c2ln", {});
    f.uploader.checkBeforePackaging(f.bundle(47, "1.4"), "zip");
    // Another release lands while this one is packaged.
    AppcastReleaseUploader other{f.app, f.storage, f.configuration.publicBaseURL, true};
    other.upload(f.dir.write("Other.zip", "two"), f.bundle(46, "1.3"), "c2ln", {});
    f.uploader.upload(f.dir.write("Demo.zip", "three"), f.bundle(47, "1.4"), "c2ln", {});
    std::vector<std::int64_t> builds;
    for (const AppcastItem& item : f.items())
        builds.push_back(item.version);
    // If the upload wrote back the feed it had seen during the check, build 46 would vanish from
    // this list. The order of the items is left open.
    EXPECT_THAT(builds, testing::UnorderedElementsAre(45, 46, 47));
}

TEST(AppcastReleaseUploader, NothingIsStoredWhenTheFeedCannotTakeTheItem) {
    struct Case {
        std::string feed;
        std::string error;
    };
    // The first feed is well-formed XML without a channel to put an item in. The second breaks off
    // in the middle and cannot be parsed at all.
    for (const Case& c : std::vector<Case>{
             {"<rss version=\"2.0\"/>", "Invalid appcast structure: Missing channel element"},
             {"<rss><channel>",
              "The appcast https://downloads.example.com/demo/releases/appcast.xml cannot be read: "},
         }) {
        Fixture f;
        // Written through the storage directly, since the uploader would not produce such a feed.
        f.storage->uploadAppcast(c.feed);
        try {
            f.uploader.upload(f.dir.write("Demo.zip", "three"), f.bundle(47, "1.4"), "c2ln", {});
            ADD_FAILURE() << "no error for " << c.feed;
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.error));
        }
        EXPECT_FALSE(f.object("releases/Demo-1.4-47.zip").has_value()) << c.feed;
        EXPECT_FALSE(f.object("releases/Demo.zip").has_value()) << c.feed;
        // The unusable feed must stay byte for byte as it was, not be replaced by a new one that
        // holds only this release.
        EXPECT_EQ(f.storage->downloadAppcast(), c.feed);
    }
}

TEST(AppcastReleaseUploader, AFeedTheNewItemWouldTakePastTheReadLimitIsRefusedBeforePackaging) {
    // Feeds a little under the limit: the item of the release, with notes, does not fit into the
    // first, and fits into the second.
    struct Case {
        std::uint64_t under;
        bool refused;
    };
    for (const Case& c : {Case{266, true}, Case{64 * 1024, false}}) {
        SCOPED_TRACE(c.under);
        Fixture f;
        // Padding in comments of a megabyte each, which a parser takes.
        const std::string head = "<rss version=\"2.0\"><channel><title>Demo</title>";
        const std::string tail = "</channel></rss>";
        std::string feed = head;
        // The size of the finished feed, closing tags included, so that exactly c.under bytes stay
        // free below the limit.
        const std::size_t size = S3Client::maxObjectBytes - c.under;
        // Each pass adds no more than the room that is left, so the loop ends with head, padding
        // and tail together at exactly the wanted size.
        while (feed.size() + tail.size() < size) {
            const std::size_t room = size - feed.size() - tail.size();
            // The comment marks take 7 characters, so a block of n bytes holds n - 7 times "x".
            // With 2,000,000 bytes of room, the block is 1,048,576 long and holds 1,048,569. Under
            // 8 bytes there is no room for a comment with content, so plain spaces fill the rest:
            // 3 bytes become 3 spaces.
            feed += room < 8 ? std::string(room, ' ')
                             : "<!--" + std::string(std::min<std::size_t>(room, 1 << 20) - 7, 'x') + "-->";
        }
        f.storage->uploadAppcast(feed + tail);
        // The notes are part of the item and count towards its size, so the check has to be given
        // the same configuration as the upload.
        const ReleaseConfiguration configuration{.releaseNotes = "Fixes *everything*"};
        try {
            f.uploader.checkBeforePackaging(f.bundle(45, "1.2.3"), "zip", configuration);
            EXPECT_FALSE(c.refused) << "passed the check";
        } catch (const AppcastStorageError& error) {
            EXPECT_TRUE(c.refused) << error.what();
            EXPECT_THAT(error.what(), HasSubstr("more than the 32 MiB that Tarvo reads of an appcast"));
        }
        if (c.refused) {
            // The upload must refuse on its own as well, and before it stores the package, since a
            // caller may ignore the result of the check.
            EXPECT_THROW(f.uploader.upload(f.dir.write("Demo.zip", "package"), f.bundle(45, "1.2.3"), "c2ln",
                                           configuration),
                         AppcastStorageError);
            EXPECT_FALSE(f.object("releases/Demo-1.2.3-45.zip")) << "stored for a feed that cannot take it";
        }
    }
}

TEST(AppcastReleaseUploader, TheChecksThatNeedNoPackageRunBeforeOne) {
    Fixture f;
    f.uploader.upload(f.dir.write("Demo.dmg", "one"), f.bundle(45, "1.2.3"), "c2ln", {});
    // A slash in the bundle's name is caught here, and one in the version text on the next line,
    // because both become part of the object key.
    EXPECT_THROW(f.uploader.preflightCheck(f.bundle(46, "1.3", "De/mo")), Error);
    EXPECT_THROW(f.uploader.checkBeforePackaging(f.bundle(46, "1/3"), "dmg"), Error);
    try {
        f.uploader.checkBeforePackaging(f.bundle(45, "1.2.3"), "dmg");
        ADD_FAILURE() << "a served package passed";
    } catch (const AppcastStorageError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Demo-1.2.3-45.dmg is already published"));
    }
    // Another extension, another version text or build is another package.
    f.uploader.checkBeforePackaging(f.bundle(45, "1.2.3"), "zip");
    // These two calls pass by not throwing: an exception that leaves the test body is reported by
    // GoogleTest as a failure.
    f.uploader.checkBeforePackaging(f.bundle(46, "1.2.3"), "dmg");
}

TEST(AppcastReleaseUploader, BadNamesAndMissingPackagesFailBeforeAnythingIsWritten) {
    Fixture f;
    f.uploader.upload(f.dir.write("Demo.dmg", "one"), f.bundle(45, "1.2.3"), "c2ln", {});
    // Names that would leave the storage's folder are refused.
    for (auto [name, version] : {std::pair{"../Demo", "1.5"}, std::pair{"Demo", "1.5/../../appcast"}}) {
        try {
            // In a key under releases/, the first name would resolve to "Demo-1.5-48.dmg" and the
            // second to "appcast-48.dmg", both outside that folder.
            f.uploader.upload(f.dir.write("Demo.dmg", "bad"), f.bundle(48, version, name), "c2ln", {});
            ADD_FAILURE() << name << " " << version;
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("cannot be part of a file name"));
        }
    }
    EXPECT_EQ(f.items().size(), 1u);
    // The path was never written, so the error comes from the file system and not from the
    // project's own error types. It must arise before the package or the feed is touched.
    EXPECT_THROW(f.uploader.upload(f.dir.path() / "gone.dmg", f.bundle(48, "1.5"), "c2ln", {}),
                 std::filesystem::filesystem_error);
    EXPECT_FALSE(f.object("releases/Demo-1.5-48.dmg").has_value());
    EXPECT_EQ(f.object("releases/Demo.dmg"), "one");
}

// Tests declared with TEST_P on this class run once for every peer in eachS3Peer. GetParam() hands
// the current one to S3Server, so a test holds for each kind of server and not just for one.
class AppcastReleaseUploaderOnEachPeer : public OnEachS3Peer {};
INSTANTIATE_TEST_SUITE_P(, AppcastReleaseUploaderOnEachPeer, eachS3Peer, s3PeerTestName);

TEST_P(AppcastReleaseUploaderOnEachPeer,
       AFeedWriteWithAnOpenOutcomeKeepsThePackageAndSaysTheReleaseMayBeLive) {
    using namespace std::chrono_literals;
    // The first feed write reaches a server that keeps to conditions as AWS does; its answer
    // is then lost, cut or changed on the way back, or it is held past the request's time limit
    // and lands later. Afterwards the feed either reads, or does not.
    enum class Fault { answered500, cutAfterStoring, answered403, heldPastTheLimit };
    // In every row of the table, unknown equals readsFail. Whatever happened to the answer, a feed
    // that can be read back settles the question, and one that cannot leaves it open.
    struct Case {
        Fault fault;
        bool readsFail;
        bool unknown; // else the release succeeds
    };
    for (const Case& c : std::vector<Case>{{Fault::answered500, true, true},
                                           {Fault::answered500, false, false},
                                           {Fault::cutAfterStoring, true, true},
                                           {Fault::cutAfterStoring, false, false},
                                           {Fault::answered403, true, true},
                                           {Fault::answered403, false, false},
                                           {Fault::heldPastTheLimit, false, false},
                                           {Fault::heldPastTheLimit, true, true}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.fault) << (c.readsFail ? " reads fail" : ""));
        S3Server server(GetParam());
        ForwardingProxy proxy(server.endpoint());
        const S3Configuration configuration = demoConfiguration(proxy.baseUrl());
        S3Client::Options options;
        // The time limit must be much shorter than the hold of up to 60 seconds below, or the held
        // write would be answered in time. The short retry delay keeps the repeated attempts
        // quick.
        options.deadline = 3s;
        options.retryDelay = 10ms;
        auto storage = std::make_shared<S3AppcastStorage>(
            configuration, S3Credentials{S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)},
            nullptr, options);
        const App app = demoApp(configuration);
        const auto isFeed = [](const RecordedRequest& request) {
            return request.path.ends_with("/releases/appcast.xml");
        };
        std::mutex mutex;
        std::optional<std::string> held; // the held write's signature
        std::atomic<bool> putSent = false, faultDone = false, release = false, landed = false;
        proxy.setDelay([&](const RecordedRequest& request) {
            // The order of these conditions matters. putSent is set by the first feed PUT under
            // any fault, since the test of the fault comes after it, and the failing reads below
            // depend on that. Other requests leave the flag alone, and a repeated feed PUT is not
            // held.
            if (request.method != "PUT" || !isFeed(request) || putSent.exchange(true) ||
                c.fault != Fault::heldPastTheLimit)
                return 0ms;
            {
                // The lock ends with this block, before the long wait. Held any longer, it would
                // block the rewrite callback, which takes the same mutex for every feed write
                // under this fault.
                std::lock_guard lock(mutex);
                held = request.header("authorization");
            }
            for (int i = 0; i < 6000 && !release; ++i)
                std::this_thread::sleep_for(10ms);
            return 0ms;
        });
        proxy.setRewrite([&](const RecordedRequest& request,
                             const CannedResponse& answer) -> std::optional<CannedResponse> {
            if (!isFeed(request))
                return std::nullopt;
            // The server has already answered when this callback runs, so a match means that the
            // held write was dealt with, whatever the status. The signature tells it from a
            // repeated write, and its answer is passed on unchanged.
            if (request.method == "PUT" && c.fault == Fault::heldPastTheLimit) {
                std::lock_guard lock(mutex);
                if (request.header("authorization") == held)
                    landed = true;
                return std::nullopt;
            }
            // Only the first answer to a feed write is spoiled, so a repeated write gets the
            // server's real one.
            if (request.method == "PUT" && !faultDone.exchange(true)) {
                // Proves the premise of these rows: the feed was stored before its answer is
                // replaced by an error or cut.
                EXPECT_EQ(answer.status, 200);
                if (c.fault == Fault::cutAfterStoring)
                    return CannedResponse{.status = 200, .body = "{}", .cut = true};
                const bool internal = c.fault == Fault::answered500;
                return CannedResponse{internal ? 500 : 403,
                                      internal ? "<Error><Code>InternalError</Code></Error>"
                                               : "<Error><Code>AccessDenied</Code></Error>",
                                      "application/xml",
                                      {},
                                      {},
                                      {}};
            }
            // Reads fail only once a feed write has been sent. Failing them earlier would stop the
            // upload at its first look at the feed, and the open outcome would not arise.
            if (request.method == "GET" && c.readsFail && putSent)
                return CannedResponse{503, "<Error><Code>SlowDown</Code></Error>", "application/xml", {}, {},
                                      {}};
            return std::nullopt;
        });
        TempDir dir;
        const BundleInfo bundle = demoBundle(dir.path(), 45, "1.2.3");
        AppcastReleaseUploader uploader(app, storage, configuration.publicBaseURL, true);
        // Three endings are told apart: released, unknown, and failed. The last is wrong in every
        // row, because the feed does end up naming the build. The specific handler has to stand
        // before the one for std::exception, which would otherwise take its errors.
        try {
            uploader.upload(dir.write("Demo.zip", "package"), bundle, "c2ln", {});
            EXPECT_FALSE(c.unknown) << "told as released";
        } catch (const AppcastOutcomeUnknown& error) {
            EXPECT_TRUE(c.unknown) << error.what();
            EXPECT_THAT(error.what(),
                        HasSubstr("the release may be live, so its package Demo-1.2.3-45.zip was kept"));
            EXPECT_THAT(error.what(), HasSubstr("Look for build 45 in "
                                                "https://downloads.example.com/demo/releases/appcast.xml"));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "told as failed: " << error.what();
        }
        // Lets the held write go only after the upload has given its verdict, so it lands late.
        // The loop below then waits until the server has dealt with it, so that the feed is read
        // in its final state.
        release = true;
        for (int i = 0; i < 6000 && c.fault == Fault::heldPastTheLimit && !landed; ++i)
            std::this_thread::sleep_for(10ms);
        // Whatever was told, the feed names the build, and its package is there.
        proxy.setRewrite({});
        const std::optional<std::string> feed = storage->downloadAppcast();
        ASSERT_TRUE(feed);
        EXPECT_THAT(*feed, HasSubstr("Demo-1.2.3-45.zip"));
        // If the uploader had deleted the package on an error it took for a failure, the feed
        // would now point to nothing.
        EXPECT_EQ(server.object("releases/Demo-1.2.3-45.zip"), "package")
            << "the package the feed names was deleted";
    }
}

TEST_P(AppcastReleaseUploaderOnEachPeer, TwoRunsOfOneBuildAtOnceNeverLeaveAFeedDescribingOtherBytes) {
    using namespace std::chrono_literals;
    // The first run's package is stored, but its answer is held until the second run is done.
    S3Server server(GetParam());
    ForwardingProxy proxy(server.endpoint());
    std::atomic<bool> holding = false, letGo = false;
    // The callback sees the server's answer, so the package is already in the bucket while the
    // first run still waits to hear of it. exchange lets only the first such PUT wait, so the
    // second run can store to the same key and finish.
    proxy.setRewrite(
        [&](const RecordedRequest& request, const CannedResponse&) -> std::optional<CannedResponse> {
            if (request.method == "PUT" && request.path.ends_with("/Demo-1.2.3-45.zip") &&
                !holding.exchange(true))
                for (int i = 0; i < 6000 && !letGo; ++i)
                    std::this_thread::sleep_for(10ms);
            return std::nullopt;
        });
    S3Configuration configuration = demoConfiguration(proxy.baseUrl());
    const S3Credentials credentials = demoCredentials();
    const App app = demoApp(configuration);
    TempDir dir;
    // The runs differ in folder, bytes and signature. The packages are 23 and 12 bytes long, so
    // the length and the signature in the feed each show whose package an item describes.
    const auto run = [&](const std::string& folder, const std::string& bytes, const std::string& signature) {
        return releaseOfBuild45(app, configuration, dir.write(folder + "/Demo.zip", bytes), signature);
    };
    std::atomic<bool> firstDone = false;
    // A plain bool is enough, because it is written by the thread and read only after the join.
    bool first = false;
    std::thread firstRun([&] {
        first = run("one", "the first run's package", "Zmlyc3Q=");
        firstDone = true;
    });
    for (int i = 0; i < 6000 && !holding; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(holding);
    const bool second = run("two", "the second's", "c2Vjb25k");
    letGo = true;
    firstRun.join();
    // Either run may win. What is ruled out is that both report a release, or that neither does.
    EXPECT_NE(first, second) << "exactly one run publishes the build";

    proxy.setRewrite({});
    const std::optional<std::string> feed = S3AppcastStorage(configuration, credentials).downloadAppcast();
    ASSERT_TRUE(feed);
    const std::vector<AppcastItem> items =
        AppcastEditor("Demo", configuration.publicBaseURL, false).parseItems(*feed);
    ASSERT_EQ(items.size(), 1u);
    // A package that is gone counts as empty, so the length check below fails with a clear number
    // and nothing is dereferenced.
    const std::string stored = server.object("releases/Demo-1.2.3-45.zip").value_or("");
    EXPECT_EQ(items[0].enclosureLength, static_cast<std::int64_t>(stored.size()));
    // The expected signature is chosen by the bytes that are really stored, so the check holds for
    // either winner and fails if the feed describes one run and the bucket holds the other.
    EXPECT_EQ(items[0].edSignature, stored == "the first run's package" ? "Zmlyc3Q=" : "c2Vjb25k");
}

TEST_P(AppcastReleaseUploaderOnEachPeer,
       ARunWhosePackageAnotherRunReplacesBeforeItsFeedWriteIsNotToldAsReleased) {
    using namespace std::chrono_literals;
    // Two runs of one build on two computers (two addresses of the server: no shared lock). The
    // first has looked at its package before its feed write; the second, which found that
    // package named by nothing, stores its own bytes over it before that write lands, and reads
    // the feed only once the first's item is in it.
    S3Server server(GetParam());
    ForwardingProxy first(server.endpoint()), second(server.endpoint());
    std::atomic<bool> firstWriting = false, secondStored = false, firstWritten = false;
    // Gives up after about 60 seconds without failing by itself, so the flags that matter are
    // checked separately by the test.
    const auto waitFor = [](const std::atomic<bool>& flag) {
        for (int i = 0; i < 6000 && !flag; ++i)
            std::this_thread::sleep_for(10ms);
    };
    const auto isFeedWrite = [](const RecordedRequest& request) {
        return request.method == "PUT" && request.path.ends_with("/releases/appcast.xml");
    };
    // Step one: the first run has done its own checks and is about to write the feed. It stops
    // here until the second run's bytes are in place. A repeated write is not stopped.
    first.setDelay([&](const RecordedRequest& request) {
        if (isFeedWrite(request) && !firstWriting.exchange(true))
            waitFor(secondStored);
        return 0ms;
    });
    first.setRewrite(
        [&](const RecordedRequest& request, const CannedResponse&) -> std::optional<CannedResponse> {
            if (isFeedWrite(request))
                firstWritten = true;
            return std::nullopt;
        });
    // The second run's reads before it stores its package pass at once, so it finds no entry for
    // the build and goes on. Later reads wait for the first run's entry, so it has to deal with
    // that one.
    second.setDelay([&](const RecordedRequest& request) {
        if (request.method == "GET" && request.path.ends_with("/releases/appcast.xml") && secondStored)
            waitFor(firstWritten);
        return 0ms;
    });
    // Set when the server's answer comes back, so the flag means that the new bytes are stored and
    // not merely sent. This is what frees the first run's feed write.
    second.setRewrite(
        [&](const RecordedRequest& request, const CannedResponse&) -> std::optional<CannedResponse> {
            if (request.method == "PUT" && request.path.ends_with("/Demo-1.2.3-45.zip"))
                secondStored = true;
            return std::nullopt;
        });
    const S3Configuration configuration = demoConfiguration(server.endpoint());
    const App app = demoApp(configuration);
    TempDir dir;
    // Each run gets a copy of the configuration in which only the endpoint differs. The public
    // base URL stays the same, so both write the same download links.
    const auto run = [&](const ForwardingProxy& proxy, const std::string& folder, const std::string& bytes,
                         const std::string& signature) {
        S3Configuration viaProxy = configuration;
        viaProxy.endpoint = Url::parse(proxy.baseUrl());
        return releaseOfBuild45(app, viaProxy, dir.write(folder + "/Demo.zip", bytes), signature);
    };
    bool firstReleased = false;
    std::thread firstRun([&] { firstReleased = run(first, "one", "the first run's package", "Zmlyc3Q="); });
    waitFor(firstWriting);
    ASSERT_TRUE(firstWriting);
    const bool secondReleased = run(second, "two", "the second's", "c2Vjb25k");
    firstRun.join();
    EXPECT_TRUE(secondStored);
    // The first run's feed write went through, so that alone cannot count as success. It also has
    // to notice that the stored package is no longer its own.
    EXPECT_FALSE(firstReleased) << "told as released, but its package holds the other run's bytes";
    EXPECT_TRUE(secondReleased);

    // Read from the server directly and not through a proxy, so the waiting callbacks play no part
    // in the result.
    const std::vector<AppcastItem> items =
        AppcastEditor("Demo", configuration.publicBaseURL, false)
            .parseItems(server.object("releases/appcast.xml").value_or(""));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(server.object("releases/Demo-1.2.3-45.zip"), "the second's");
    EXPECT_EQ(items[0].enclosureLength, static_cast<std::int64_t>(std::string("the second's").size()));
    EXPECT_EQ(items[0].edSignature, "c2Vjb25k");
    // The copy under the fixed name must agree with the feed too, not only the versioned package.
    EXPECT_EQ(server.object("releases/Demo.zip"), "the second's");
}

TEST(AppcastReleaseUploader, WhatALaterStepWouldRefuseIsRefusedBeforeAnythingIsStored) {
    // Each row takes a valid bundle and spoils one field, so the expected error can come from that
    // field alone.
    struct Case {
        const char* what;
        std::function<void(BundleInfo&)> spoil;
        std::string error;
    };
    // Messages show a control character as \x and two hex digits: a line feed becomes \x0A, and a
    // carriage return with a line feed \x0D\x0A. In "1.2\x093" the escape is \x09 for the tab, and
    // the 3 after it belongs to the version text.
    for (const Case& c : std::vector<Case>{
             {"name", [](BundleInfo& b) { b.name = "De\nmo"; },
              "name \"De\\x0Amo\" holds a control character"},
             {"version", [](BundleInfo& b) { b.versionString = "1.2\t3"; }, "version \"1.2\\x093\" holds"},
             {"minimum system version", [](BundleInfo& b) { b.minimumSystemVersion = "13.0\x01"; },
              "minimum system version \"13.0\\x01\" holds"},
             {"empty identifier", [](BundleInfo& b) { b.identifier.clear(); }, "has no bundle identifier"},
             {"identifier", [](BundleInfo& b) { b.identifier = "com.example\r\nDemo"; },
              "bundle identifier \"com.example\\x0D\\x0ADemo\" holds"},
         }) {
        SCOPED_TRACE(c.what);
        Fixture f;
        BundleInfo bundle = f.bundle(45, "1.2.3");
        c.spoil(bundle);
        try {
            f.uploader.preflightCheck(bundle);
            ADD_FAILURE() << "passed the preflight";
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.error));
        }
        // The upload repeats the refusal, so a caller that skips the preflight is stopped as well.
        EXPECT_THROW(f.uploader.upload(f.dir.write("Demo.zip", "package"), bundle, "c2ln", {}), Error);
        // An empty request log shows that not even the feed was read before the refusal.
        EXPECT_TRUE(f.server.requests().empty()) << "a request was sent";
    }

    // A runtime folder that cannot hold the appcast's lock is passed over as an unset one.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv changes the variable.
    const std::string saved = runtime ? runtime : "";
    TempDir dir;
    // Two unusable values: a path that is a regular file, and one that does not exist.
    for (const auto& folder : {dir.write("a-file", "not a folder"), dir.path() / "missing"}) {
        SCOPED_TRACE(folder.string());
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        // Made after the variable is set, so the uploader meets the unusable folder whether it
        // looks it up when constructed or when uploading.
        Fixture f;
        f.uploader.upload(f.dir.write("Demo.zip", "package"), f.bundle(45, "1.2.3"), "c2ln", {});
        EXPECT_EQ(f.items().size(), 1u);
    }
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
