/*
 * Checks that an appcast feed kept in S3-style storage works as a release repository: its items
 * are listed as releases, edited in place and removed together with their packages. Most tests
 * publish through the real uploader, act through the repository, then read the feed or the stored
 * objects again, because the state that counts is what was stored and not what a call returned.
 * Feeds that the uploader would not write are made by editing the XML text and uploading it. The
 * last test runs against each S3 peer and puts a proxy between repository and server to force a
 * write conflict.
 */
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseID.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"

#include "Appcast/AppcastEditorError.hpp"
#include "SelfHostedStorage.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/S3Peers.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <atomic>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The base class holds the app, the storage and the configuration, and is built before these
// members, so the repository can be initialised from them. Uploader and repository share one
// storage, so what publish() writes is what the repository lists.
struct Fixture : SelfHostedStorage {
    TempDir dir;
    AppcastReleaseRepository repository{app, storage, configuration.publicBaseURL};

    /// Publishes a package through the self-hosted uploader, as a release would.
    void publish(std::int64_t version, const std::string& versionString,
                 const ReleaseConfiguration& configuration = {.releaseNotes = "Notes"}) {
        // `this->` is needed because the parameter `configuration` hides the storage configuration
        // of the same name.
        AppcastReleaseUploader uploader(app, storage, this->configuration.publicBaseURL, true);
        const BundleInfo bundle = demoBundle(dir.path(), version, versionString);
        // Package content and signature both carry the version text, so a test can tell which
        // release a stored value belongs to.
        uploader.upload(dir.write("Demo.dmg", "package " + versionString), bundle, "c2ln" + versionString,
                        configuration);
    }
    // Looks at the build number alone and returns the first match in feed order. Tests with
    // several items of one build rely on that to know which item they edit or remove.
    Release only(std::int64_t version) {
        for (const Release& release : repository.list())
            if (release.bundleVersion == version)
                return release;
        throw std::logic_error("no such release");
    }
};

// Passes only when the call throws a ReleaseRepositoryError of this kind with exactly this text.
// An error of another type is not caught here and fails the test through the framework.
void expectNotFound(const std::function<void()>& call, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const ReleaseRepositoryError& error) {
        EXPECT_EQ(error.kind(), ReleaseRepositoryError::Kind::releaseNotFound);
        EXPECT_EQ(error.what(), text);
    }
}

} // namespace

TEST(AppcastReleaseID, IsTheNameBasedUuidOfBuildAndVersionText) {
    // The literal pins the derivation itself: comparing two calls with each other would still pass
    // if both began to give a different identifier, and identifiers seen earlier would then no
    // longer match.
    EXPECT_EQ(AppcastReleaseID::make(45, "1.2.3").toString(), "0DF5E2EC-BF3A-500A-B793-5D10144B97C0");
    EXPECT_EQ(AppcastReleaseID::make(45, "1.2.3"), AppcastReleaseID::make(45, "1.2.3"));
    EXPECT_NE(AppcastReleaseID::make(45, "1.2.4"), AppcastReleaseID::make(45, "1.2.3"));
    // The sign of the build number is part of the name that is hashed.
    EXPECT_NE(AppcastReleaseID::make(-45, "1.2.3"), AppcastReleaseID::make(45, "1.2.3"));
}

TEST(AppcastReleaseRepository, ListsTheFeedsItemsInOrderWithStableIdentifiers) {
    Fixture f;
    // A missing feed reads as an empty list and not as an error.
    EXPECT_TRUE(f.repository.list().empty()) << "no appcast yet";

    f.publish(44, "1.2");
    f.publish(45, "1.2.3",
              {.releaseNotes = "Beta", .channel = "beta", .isCritical = true, .isPublished = false});
    std::vector<Release> releases = f.repository.list();
    ASSERT_EQ(releases.size(), 2u);
    // The release published last stands first in the feed, and the list keeps that order.
    const Release& newest = releases[0];
    // The same literal as in the identifier test, so the repository must derive its identifiers
    // from build 45 and text "1.2.3" in the same way.
    EXPECT_EQ(newest.id.toString(), "0DF5E2EC-BF3A-500A-B793-5D10144B97C0");
    EXPECT_EQ(newest.title, "1.2.3 (45)");
    EXPECT_EQ(newest.bundleVersionString, "1.2.3");
    EXPECT_EQ(newest.minimumSystemVersion, "13.0");
    // "package 1.2.3" is 8 + 5 = 13 bytes, the size of the file that publish() uploaded.
    EXPECT_EQ(newest.fileSize, 13);
    EXPECT_EQ(newest.downloadURL->text(), "https://downloads.example.com/demo/releases/Demo-1.2.3-45.dmg");
    EXPECT_EQ(newest.channel, "beta");
    EXPECT_TRUE(newest.isCritical);
    EXPECT_FALSE(newest.isPublished);
    EXPECT_TRUE(newest.createdAt.has_value());
    EXPECT_FALSE(newest.updatedAt.has_value());
    EXPECT_EQ(releases[1].id, AppcastReleaseID::make(44, "1.2"));
    // Reading the unchanged feed again gives equal releases, identifiers included.
    EXPECT_EQ(f.repository.list(), releases);
}

TEST(AppcastReleaseRepository, UpdateRewritesTheEditableValuesAndKeepsThePackage) {
    Fixture f;
    f.publish(44, "1.2");
    f.publish(45, "1.2.3");
    const Release before = f.only(45);

    Release edited = before;
    edited.title = "Big one";
    edited.releaseNotes = "Rewritten";
    edited.minimumSystemVersion = "14.0";
    edited.channel = "beta";
    edited.isPhasedRollout = true;
    edited.isCritical = true;
    // Size and address describe the stored package and are not editable. They get false values
    // here so that the checks below can show that the update did not write them.
    edited.fileSize = 1;
    edited.downloadURL = Url::constant("https://elsewhere.example/x.dmg");
    // The result echoes the release as passed in, with the false size and address too, so it does
    // not tell what was stored; the feed has to be read again for that.
    EXPECT_EQ(f.repository.update(edited), edited);

    Release after = f.only(45);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.title, "Big one");
    EXPECT_THAT(after.releaseNotes, testing::HasSubstr("Rewritten"));
    EXPECT_EQ(after.minimumSystemVersion, "14.0");
    EXPECT_EQ(after.channel, "beta");
    EXPECT_TRUE(after.isPhasedRollout);
    EXPECT_TRUE(after.isCritical);
    EXPECT_EQ(after.fileSize, before.fileSize);
    EXPECT_EQ(after.downloadURL, before.downloadURL);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(f.repository.list().size(), 2u);
    EXPECT_THAT(*f.storage->downloadAppcast(), testing::HasSubstr("c2ln1.2.3")) << "the signature stays";

    // Unpublishing a default-channel release.
    Release unpublished = f.only(44);
    unpublished.isPublished = false;
    f.repository.update(unpublished);
    EXPECT_FALSE(f.only(44).isPublished);
    // The unpublished state must not show up as a channel: the release had none and still reads
    // back with none.
    EXPECT_EQ(f.only(44).channel, std::nullopt);
}

TEST(AppcastReleaseRepository, AnEditLeavingTheNotesAloneKeepsTheStoredDescription) {
    Fixture f;
    // Written by another tool: HTML indented inside CDATA.
    const std::string notes = "\n    <h2>Fixes</h2>\n    <ul>\n        <li>Sync</li>\n    </ul>\n";
    f.storage->uploadAppcast(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
        "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n  <channel>\n"
        "    <item>\n      <title>1.2.3</title>\n      <pubDate>Mon, 21 Dec 2026 13:05:00 +0000</pubDate>\n"
        "      <description><![CDATA[" +
        notes +
        "]]></description>\n      <sparkle:version>45</sparkle:version>\n"
        "      <sparkle:shortVersionString>1.2.3</sparkle:shortVersionString>\n"
        "      <enclosure url=\"https://downloads.example.com/demo/releases/Demo-1.2.3-45.dmg\" length=\"5\" "
        "type=\"application/octet-stream\" sparkle:edSignature=\"c2ln\"/>\n    </item>\n  "
        "</channel>\n</rss>\n");
    Release release = f.only(45);
    // The notes come back exactly as stored, with line breaks and indentation. An edit that leaves
    // them alone therefore hands the same text back to update().
    ASSERT_EQ(release.releaseNotes, notes);

    // Changes the title and leaves the notes as they were read. Rendering them as Markdown would
    // spoil them, since lines indented by four spaces are a code block there.
    release.title = "1.2.3 (45)";
    f.repository.update(release);
    // Searches the raw feed, so the CDATA block has to survive character for character and not
    // merely as equivalent HTML.
    EXPECT_NE(f.storage->downloadAppcast()->find("<![CDATA[" + notes + "]]>"), std::string::npos)
        << *f.storage->downloadAppcast();
    EXPECT_EQ(f.only(45).releaseNotes, notes);

    // Edited notes are the user's Markdown again.
    release.releaseNotes = "**Bold**";
    // The notes now differ from the stored description, so they are rendered from Markdown to HTML
    // before they are written.
    f.repository.update(release);
    EXPECT_EQ(f.only(45).releaseNotes, "<p><strong>Bold</strong></p>\n");
}

TEST(AppcastReleaseRepository, UpdateAndDeleteNeedAMatchingItem) {
    Fixture f;
    Release release = Release::mock();
    release.bundleVersion = 45;
    release.bundleVersionString = "1.2.3";
    // There is no feed at all yet; both calls report that as a release not found, naming it by
    // version text and build.
    expectNotFound([&] { f.repository.update(release); }, "Release not found: 1.2.3 (45)");
    expectNotFound([&] { f.repository.remove(release); }, "Release not found: 1.2.3 (45)");

    f.publish(45, "1.2.3");
    const std::optional<std::string> feed = f.storage->downloadAppcast();
    Release renamed = f.only(45);
    // The build still matches an item but the version text does not, and a match on the build
    // alone is not enough for either call.
    renamed.bundleVersionString = "1.2.4";
    expectNotFound([&] { f.repository.update(renamed); }, "Release not found: 1.2.4 (45)");
    // With a feed present, a removal that finds no item fails with the editor's own error type,
    // unlike the update above and unlike the removal without a feed.
    EXPECT_THROW(f.repository.remove(renamed), AppcastEditorError);
    // The refused calls left the feed unchanged and the package in place, so the item must be
    // matched before anything is deleted.
    EXPECT_EQ(f.storage->downloadAppcast(), feed);
    EXPECT_TRUE(f.object("releases/Demo-1.2.3-45.dmg").has_value());
}

TEST(AppcastReleaseRepository, UpdatingOneOfTwoItemsOfABuildLeavesOnlyIt) {
    Fixture f;
    f.publish(45, "1.2.3");
    // A second item of the same build with another version text, as another tool might write.
    std::string feed = *f.storage->downloadAppcast();
    const std::size_t begin = feed.find("<item>");
    const std::size_t end = feed.find("</item>") + std::string("</item>").size();
    std::string second = feed.substr(begin, end - begin);
    // The angle brackets are part of the search so that it meets an element holding just the
    // version text, and not the title "1.2.3 (45)" or the file name. The seven characters replaced
    // are ">1.2.3<".
    second.replace(second.find(">1.2.3<"), 7, ">1.2.3b<");
    feed.insert(end, second);
    f.storage->uploadAppcast(feed);
    ASSERT_EQ(f.repository.list().size(), 2u);
    EXPECT_EQ(f.repository.list()[1].bundleVersionString, "1.2.3b");

    // The original item comes first in the feed, so only() returns it and not the "1.2.3b" copy.
    Release release = f.only(45);
    release.title = "Updated";
    f.repository.update(release);
    std::vector<Release> releases = f.repository.list();
    // The update replaces what the feed holds for build 45, so the "1.2.3b" item goes although its
    // version text differs from the edited release.
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].title, "Updated");
}

TEST(AppcastReleaseRepository, DeleteRemovesTheItemAndItsPackage) {
    Fixture f;
    f.publish(44, "1.2");
    f.publish(45, "1.2.3");
    // No address is returned when the package was deleted along with the item.
    EXPECT_EQ(f.repository.remove(f.only(45)).packageLeftInPlace, std::nullopt);
    std::vector<Release> releases = f.repository.list();
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].bundleVersion, 44);
    EXPECT_FALSE(f.object("releases/Demo-1.2.3-45.dmg").has_value());
    EXPECT_TRUE(f.object("releases/Demo-1.2-44.dmg").has_value());

    // A failed package deletion reaches the caller, saying that the item is gone all the same.
    auto failing = std::make_shared<FailingStorage>(f.storage);
    // The wrapper refuses deletions but works on the same storage, so the feed edit still goes
    // through and f.repository can show its result.
    failing->failDelete = true;
    AppcastReleaseRepository repository(f.app, failing, f.configuration.publicBaseURL);
    try {
        repository.remove(f.only(44));
        ADD_FAILURE() << "no error";
    } catch (const PackageNotDeletedError& error) {
        EXPECT_STREQ(error.what(),
                     "The release was deleted, but its package releases/Demo-1.2-44.dmg could not be "
                     "deleted and is still stored: S3 delete failed: refused");
    }
    // The item goes first and the package second. A failure in between leaves a stored package
    // that no item names, and not an item whose download is gone.
    EXPECT_TRUE(f.repository.list().empty());
    EXPECT_TRUE(f.object("releases/Demo-1.2-44.dmg").has_value());
}

TEST(AppcastReleaseRepository, DeleteRemovesOneOfSeveralItemsOfTheReleaseAndOnlyItsPackage) {
    struct Case {
        int items;
        bool ownPackages;
    };
    // Six items check that the one meant is picked among many, and the shared package checks that
    // a removal looks at what the remaining items still use.
    for (const Case& c : std::vector<Case>{{2, true}, {6, true}, {2, false}}) {
        SCOPED_TRACE(std::to_string(c.items) +
                     (c.ownPackages ? " items, each its package" : " items, one package"));
        Fixture f;
        f.publish(45, "1.2.3");
        // Items of one build and version text, as another tool might write: each names a
        // package of its own, or all the same one.
        std::string feed = *f.storage->downloadAppcast();
        const std::size_t begin = feed.find("<item>");
        const std::size_t end = feed.find("</item>") + std::string("</item>").size();
        const std::string item = feed.substr(begin, end - begin);
        std::string items;
        for (int k = 0; k < c.items; ++k) {
            std::string copy = item;
            if (c.ownPackages) {
                const std::string name = "Demo-1.2.3-45-" + std::to_string(k) + ".dmg";
                copy.replace(copy.find("Demo-1.2.3-45.dmg"), std::string("Demo-1.2.3-45.dmg").size(), name);
                // Gives each copy a stored object to lose. The local file is overwritten on each
                // turn, with the object's name as its content; the storage puts the "releases/"
                // prefix before the name.
                f.storage->uploadBinary(f.dir.write("Demo.dmg", name), name, "application/x-apple-diskimage");
            }
            items += copy;
        }
        // Swaps the one published item for the copies, so with packages of their own no item names
        // the original Demo-1.2.3-45.dmg any more.
        feed.replace(begin, end - begin, items);
        f.storage->uploadAppcast(feed);
        ASSERT_EQ(f.repository.list().size(), static_cast<std::size_t>(c.items));

        // Build, version text and identifier are the same for these items, so the address of its
        // package is what sets this one, copy 0, apart.
        const Release meant = f.only(45);
        EXPECT_NO_THROW(f.repository.remove(meant));
        const std::vector<Release> left = f.repository.list();
        ASSERT_EQ(left.size(), static_cast<std::size_t>(c.items - 1));
        if (c.ownPackages) {
            EXPECT_FALSE(f.object("releases/Demo-1.2.3-45-0.dmg").has_value())
                << "the package of the item meant";
            for (int k = 1; k < c.items; ++k)
                EXPECT_TRUE(f.object("releases/Demo-1.2.3-45-" + std::to_string(k) + ".dmg").has_value())
                    << k;
            // Copy 1 has moved up to the front, so the remaining items keep their order.
            EXPECT_THAT(left[0].downloadURL->text(), testing::HasSubstr("Demo-1.2.3-45-1.dmg"));
        } else {
            EXPECT_TRUE(f.object("releases/Demo-1.2.3-45.dmg").has_value())
                << "the item left still serves it";
        }
    }
}

TEST(AppcastReleaseRepository, DeleteLeavesPackagesOutsideTheStorageAlone) {
    Fixture f;
    f.publish(45, "1.2.3");
    // The same storage seen through another public address: the package URL lies elsewhere.
    AppcastReleaseRepository repository(f.app, f.storage, Url::constant("https://cdn.example.org/demo"));
    // Read through the fixture's repository, so its address begins with downloads.example.com,
    // while the repository that removes it has cdn.example.org as its base.
    const Release release = f.only(45);
    // The item is removed all the same, and the caller gets the address of the package that was
    // not deleted. The address decides this, even though the object does lie in this storage.
    EXPECT_EQ(repository.remove(release).packageLeftInPlace, release.downloadURL);
    EXPECT_TRUE(f.repository.list().empty());
    EXPECT_TRUE(f.object("releases/Demo-1.2.3-45.dmg").has_value());
}

TEST(AppcastReleaseRepository, PackageKeysFromAddresses) {
    const Url base = Url::constant("https://downloads.example.com/demo");
    struct Case {
        std::string address;
        std::optional<std::string> key;
    };
    // The key is the decoded path below the base, without query or fragment:
    // "/demo/Demo%20Pro-1.0-1.zip" gives "Demo Pro-1.0-1.zip". Another scheme or host gives no
    // key, and neither does the base address itself, with or without its slash, since nothing is
    // left to name an object.
    for (const Case& c : std::vector<Case>{
             {"https://downloads.example.com/demo/releases/Demo-1.2.3-45.dmg", "releases/Demo-1.2.3-45.dmg"},
             {"https://downloads.example.com/demo/releases/Demo-1.2.3-45.dmg?v=1700000000",
              "releases/Demo-1.2.3-45.dmg"},
             {"https://downloads.example.com/demo/Demo%20Pro-1.0-1.zip", "Demo Pro-1.0-1.zip"},
             {"https://downloads.example.com/demo/Demo.dmg#top", "Demo.dmg"},
             {"https://other.example.com/demo/Demo.dmg", std::nullopt},
             // Not under the base on a "/" boundary: another folder that shares its start.
             {"https://downloads.example.com/demo-old/Demo.dmg", std::nullopt},
             {"https://downloads.example.com/demo2/releases/Demo.dmg", std::nullopt},
             {"https://downloads.example.com/demo", std::nullopt},
             {"https://downloads.example.com/demo?v=1", std::nullopt},
             {"http://downloads.example.com/demo/Demo.dmg", std::nullopt},
             {"https://downloads.example.com/demo/", std::nullopt},
             // A local file names no object of the bucket.
             {"file:///Users/dev/Builds/Demo-1.0-1.dmg", std::nullopt},
         }) {
        EXPECT_EQ(AppcastReleaseRepository::extractBinaryKey(Url::constant(c.address), base), c.key)
            << c.address;
    }
    // A host name that only begins with the base's, and a base with a trailing slash.
    struct BaseCase {
        std::string base, address;
        std::optional<std::string> key;
    };
    // Comparing the start of the text is not enough: ".evil.example" and ":8443" both continue the
    // base's text but name another host or port. A slash at the end of the base must not become
    // part of the key or be required twice.
    for (const BaseCase& c : std::vector<BaseCase>{
             {"https://downloads.example.com", "https://downloads.example.com.evil.example/Demo.dmg",
              std::nullopt},
             {"https://downloads.example.com", "https://downloads.example.com:8443/Demo.dmg", std::nullopt},
             {"https://downloads.example.com", "https://downloads.example.com/Demo.dmg", "Demo.dmg"},
             {"https://downloads.example.com/demo/", "https://downloads.example.com/demo/Demo.dmg",
              "Demo.dmg"},
             {"https://cdn.example.com/", "https://cdn.example.com/a/Demo.dmg", "a/Demo.dmg"},
         }) {
        EXPECT_EQ(AppcastReleaseRepository::extractBinaryKey(Url::constant(c.address), Url::constant(c.base)),
                  c.key)
            << c.base << " " << c.address;
    }
    // A package's address gives back its exact key, whatever "/" the prefix holds.
    for (const char* publicBase : {"https://cdn.example.com/demo", "https://cdn.example.com/demo/"}) {
        // S3 keys are compared as plain text, so "a//b" and "a/b" are different folders and a
        // cleaned-up slash would name another object. "My Apps" has a space that is escaped in the
        // address and has to be decoded again.
        for (const char* prefix : {"releases", "releases/", "/releases", "a//b", "My Apps"}) {
            S3Configuration configuration{.bucket = "b",
                                          .region = "us-east-1",
                                          .pathPrefix = prefix,
                                          .publicBaseURL = Url::constant(publicBase),
                                          .appcastPath = "appcast.xml"};
            // Goes there and back: downloadURL() builds the address from the prefix and the name,
            // and the key taken out of it must equal the one s3Key() gives for storing the
            // package.
            EXPECT_EQ(AppcastReleaseRepository::extractBinaryKey(configuration.downloadURL("Demo-1.0-1.dmg"),
                                                                 configuration.publicBaseURL),
                      configuration.s3Key("Demo-1.0-1.dmg"))
                << publicBase << " " << prefix;
        }
    }
}

// Adds nothing to its base; it gives this suite a name of its own for the parameterised test
// below.
class AppcastReleaseRepositoryOnEachPeer : public OnEachS3Peer {};
// Runs the test below once for each peer and names each run after its peer; the empty first
// argument leaves out a prefix for the instance name.
INSTANTIATE_TEST_SUITE_P(, AppcastReleaseRepositoryOnEachPeer, eachS3Peer, s3PeerTestName);

TEST_P(AppcastReleaseRepositoryOnEachPeer, AnUpdateThatAnotherWriterComesBeforeIsStillWritten) {
    using namespace std::chrono_literals;
    // Another writer changes the feed between the update's read and its write, which the server
    // then refuses on its condition: the update is made again on the new feed.
    struct Case {
        const char* what;
        std::function<void(Release&)> edit;
        // Checks the release read back after the conflict, so that an edit lost in the second
        // attempt is noticed.
        std::function<void(const Release&)> check;
    };
    for (const Case& c : std::vector<Case>{
             {"notes", [](Release& r) { r.releaseNotes = "Rewritten"; },
              [](const Release& r) { EXPECT_THAT(r.releaseNotes, testing::HasSubstr("Rewritten")); }},
             {"minimum system version", [](Release& r) { r.minimumSystemVersion = "15.0"; },
              [](const Release& r) { EXPECT_EQ(r.minimumSystemVersion, "15.0"); }},
         }) {
        SCOPED_TRACE(c.what);
        // A new server for each case starts without a feed, so the edit of the case before cannot
        // be mistaken for this one's.
        S3Server server(GetParam());
        ForwardingProxy proxy(server.endpoint());
        S3Configuration configuration = demoConfiguration(server.endpoint());
        const S3Credentials credentials = demoCredentials();
        // Talks to the server without the proxy. It publishes the release, later plays the other
        // writer, and its requests do not set off the proxy's callback.
        auto direct = std::make_shared<S3AppcastStorage>(configuration, credentials);
        const App app = demoApp(configuration);
        TempDir dir;
        AppcastReleaseUploader(app, direct, configuration.publicBaseURL, true)
            .upload(dir.write("Demo.dmg", "package"), demoBundle(dir.path(), 45, "1.2.3"), "c2ln",
                    {.releaseNotes = "Notes"});
        std::atomic<bool> cameBefore = false;
        // The callback is used for its side effect and not for a delay: it runs while the
        // repository's PUT is held in the proxy, so the other write reaches the server first.
        proxy.setDelay([&](const RecordedRequest& request) {
            // exchange(true) returns false just once, so the first write of the feed meets a
            // conflict and the repeated one goes through. Interfering each time would refuse the
            // repeated write as well.
            if (request.method == "PUT" && request.path.ends_with("/appcast.xml") &&
                !cameBefore.exchange(true)) {
                std::string feed = *direct->downloadAppcast();
                // An XML comment changes the stored feed, which is enough to fail the write's
                // condition, and leaves the release item itself alone.
                feed.insert(feed.rfind("</channel>"), "<!-- another writer -->");
                direct->uploadAppcast(feed);
            }
            return 0ms;
        });
        // Differs from the direct configuration in the endpoint alone, so both storages work on
        // the same bucket and feed.
        S3Configuration viaProxy = configuration;
        viaProxy.endpoint = Url::parse(proxy.baseUrl());
        AppcastReleaseRepository repository(app, std::make_shared<S3AppcastStorage>(viaProxy, credentials),
                                            configuration.publicBaseURL);
        Release edited = repository.list().at(0);
        c.edit(edited);
        repository.update(edited);
        // Without this check the test would also pass when no conflict took place, for instance if
        // the feed's path no longer matched in the callback.
        EXPECT_TRUE(cameBefore);
        const std::vector<Release> after = repository.list();
        ASSERT_EQ(after.size(), 1u);
        c.check(after[0]);
        // Both changes have to survive. Sending the first feed again without the condition would
        // store the edit but drop the other writer's comment.
        EXPECT_THAT(*direct->downloadAppcast(), testing::HasSubstr("another writer"));
    }
}
