/*
 * Runs S3Uploader and S3AppcastStorage against local S3 servers, from the keys and links they
 * build to concurrent changes of one feed. Configurations come from configurationFor, and results
 * are checked in the server's directory, in its list of requests, or through a second uploader
 * that plays another writer. The later tests follow updateAppcast: it takes a lock, reads the
 * feed, lets apply make the new one, writes it on condition that nothing changed, and reads it
 * back for holds to judge. Where the server honours conditions, a refused write leads to a new
 * read and a new apply.
 */
#include "TarvoCore/Services/ReleaseUploader/S3Uploader.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include "Platform/CurlHttpClient.hpp"
#include "Platform/Log.hpp"
#include "support/S3Peers.hpp"
#include "support/S3Server.hpp"
#include "support/TempDir.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace tarvo;
using tarvo::test::S3Server;
using tarvo::test::TempDir;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Collects the log lines of the "s3" category while it lives.
class LogLines {
public:
    // The sink keeps a pointer to this object, so the destructor has to take it out again before
    // the members are gone.
    LogLines() {
        Log::setSink([this](std::string_view category, std::string_view level, std::string_view message) {
            std::lock_guard lock(mutex_);
            if (category == "s3")
                lines_.push_back(std::string(level) + " " + std::string(message));
        });
    }
    ~LogLines() { Log::setSink(nullptr); }
    std::vector<std::string> lines() const {
        // Returns a copy made under the lock, so a caller can walk through the lines while new
        // ones are still being logged.
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // Mutable because lines() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

S3Configuration configurationFor(const S3Server& server, std::optional<std::string> prefix,
                                 const std::string& bucket = "test-bucket") {
    // The public base URL differs from the endpoint in host and path, so a link built from the
    // wrong one of the two is noticed.
    return S3Configuration{.bucket = bucket,
                           .region = S3Server::region,
                           .endpoint = Url::parse(server.endpoint()),
                           .pathPrefix = std::move(prefix),
                           .publicBaseURL = Url::constant("https://downloads.example.com/app"),
                           .appcastPath = "appcast.xml"};
}

S3Credentials credentials(const std::string& secret = S3Server::secretAccessKey) {
    return {S3Server::accessKeyId, SecretText(secret)};
}

// Looks at the server's disk rather than asking through the uploader, so a wrong key cannot be
// hidden by the same mistake in the read.
bool storedObject(const S3Server& server, const std::string& key) {
    return std::filesystem::exists(server.directory() / "test-bucket" / (key + "._S3rver_object"));
}

} // namespace

TEST(S3Uploader, AppliesThePathPrefixToKeysAndLinks) {
    S3Server server;
    TempDir work;
    auto package = work.write("App.dmg", "disk image");
    // An absent prefix and an empty one must give the same key and link, with no slash in front.
    struct Case {
        std::optional<std::string> prefix;
        std::string object;
        std::string url;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "App-2.0-42.dmg", "https://downloads.example.com/app/App-2.0-42.dmg"},
             {"", "App-2.0-42.dmg", "https://downloads.example.com/app/App-2.0-42.dmg"},
             {"releases", "releases/App-2.0-42.dmg",
              "https://downloads.example.com/app/releases/App-2.0-42.dmg"},
         }) {
        S3Uploader uploader(configurationFor(server, c.prefix), credentials());
        EXPECT_EQ(uploader.upload(package, "App-2.0-42.dmg", "application/x-apple-diskimage").text(), c.url);
        EXPECT_TRUE(storedObject(server, c.object)) << c.object;
    }

    // A name is always put under the prefix, even if it already starts with it:
    // "releases/App-2.0-42.dmg" is stored as "releases/releases/App-2.0-42.dmg".
    S3Uploader prefixed(configurationFor(server, "releases"), credentials());
    prefixed.upload(std::string("x"), "releases/App-2.0-42.dmg", "text/plain");
    EXPECT_TRUE(storedObject(server, "releases/releases/App-2.0-42.dmg"));
    // Takes the key as it stands, with no prefix added, and so removes the object which the last
    // round of the loop stored and not the one just uploaded.
    prefixed.deleteFullKey("releases/App-2.0-42.dmg");
    EXPECT_FALSE(storedObject(server, "releases/App-2.0-42.dmg"));
    EXPECT_TRUE(storedObject(server, "releases/releases/App-2.0-42.dmg"));
    // Takes a name and adds the prefix, the counterpart of upload.
    prefixed.deleteKey("releases/App-2.0-42.dmg");
    EXPECT_FALSE(storedObject(server, "releases/releases/App-2.0-42.dmg"));

    // An empty body is still an upload, and must leave an object of no bytes.
    prefixed.upload(std::string(), "empty.txt", "text/plain");
    EXPECT_EQ(tarvo::test::readFile(server.directory() / "test-bucket" / "releases/empty.txt._S3rver_object"),
              "");
}

class S3UploaderOnEachPeer : public tarvo::test::OnEachS3Peer {};
// The empty first argument leaves the test names without an instantiation prefix.
INSTANTIATE_TEST_SUITE_P(, S3UploaderOnEachPeer, tarvo::test::eachS3Peer, tarvo::test::s3PeerTestName);

TEST_P(S3UploaderOnEachPeer, RequestsAndLinksUseTheKeyExactlyAsTheSettingsBuildIt) {
    S3Server server(GetParam());
    TempDir work;
    auto package = work.write("App.dmg", "disk image");
    // "a//b" and "a/b" are two objects: a "/" of the prefix is never taken away or added.
    for (const char* prefix : {"releases/", "/releases", "a/./b"}) {
        SCOPED_TRACE(prefix);
        // The expected keys come from the configuration's own s3Key, so the test holds the
        // uploader's requests and links to that one rule. The prefix "a/./b" also shows that the
        // dot segment goes out as written, though URL libraries often fold it away.
        const S3Configuration configuration = configurationFor(server, prefix);
        S3Uploader uploader(configuration, credentials());
        const std::string versioned = configuration.s3Key("App-2.0-42.dmg");
        const std::string latest = configuration.s3Key("App.dmg");
        EXPECT_EQ(uploader.upload(package, "App-2.0-42.dmg", "application/x-apple-diskimage").text(),
                  "https://downloads.example.com/app/" + versioned);
        uploader.copy("App-2.0-42.dmg", "App.dmg");
        // No appcast has been stored, so there is nothing to look at in the result; the call is
        // made for the GET request it leaves in the list below.
        uploader.downloadAppcast();
        uploader.deleteKey("App.dmg");
        // Order and further requests do not matter. The server lives through all three prefixes,
        // so its list also holds the requests of earlier rounds.
        EXPECT_THAT(server.requests(),
                    testing::IsSupersetOf({"PUT /test-bucket/" + versioned, "PUT /test-bucket/" + latest,
                                           "GET /test-bucket/" + configuration.s3Key("appcast.xml"),
                                           "DELETE /test-bucket/" + latest}));
        // Stored under the key its link names, and deleted from there.
        EXPECT_EQ(server.object(versioned), "disk image");
        EXPECT_FALSE(server.object(latest));
    }
}

// The file is checked before the upload is announced, so neither a start line nor an error line
// reaches the log.
TEST(S3Uploader, AMissingFileFailsBeforeAnyRequestOrLogLine) {
    S3Server server;
    LogLines log;
    S3Uploader uploader(configurationFor(server, std::nullopt), credentials());
    try {
        uploader.upload(std::filesystem::path("/no/such/App.dmg"), "App.dmg", "application/zip");
        FAIL();
    } catch (const S3UploadError& error) {
        EXPECT_EQ(error.kind(), S3UploadError::Kind::fileNotFound);
        EXPECT_STREQ(error.what(), "File not found: /no/such/App.dmg");
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST(S3Uploader, AMissingAppcastIsAbsentAndAWrongSecretFailsWithoutShowingIt) {
    S3Server server;
    LogLines log;
    S3Uploader uploader(configurationFor(server, "myapp"), credentials());
    // A feed that does not exist yet is a normal result for a new app: no value, no exception, and
    // two info lines in the log.
    EXPECT_EQ(uploader.downloadAppcast(), std::nullopt);
    EXPECT_THAT(log.lines(),
                testing::ElementsAre("info S3 download starting - Key: myapp/appcast.xml",
                                     "info S3 download - appcast not found (expected for new apps)"));

    uploader.upload(std::string("<rss/>"), "appcast.xml", "application/xml");
    EXPECT_EQ(uploader.downloadAppcast(), "<rss/>");

    const std::string secret = "a-wrong-secret-value";
    // The feed exists by now and the right secret has just read it, so the failure below can only
    // come from the signature.
    S3Uploader forged(configurationFor(server, "myapp"), credentials(secret));
    try {
        forged.downloadAppcast();
        FAIL();
    } catch (const S3UploadError& error) {
        EXPECT_EQ(error.kind(), S3UploadError::Kind::downloadFailed);
        EXPECT_THAT(error.what(),
                    StartsWith("S3 download failed: the appcast myapp/appcast.xml could not be read: "
                               "SignatureDoesNotMatch"));
        // The secret must stay out of the exception text, and below out of every collected log
        // line, also those of the calls that succeeded.
        EXPECT_THAT(error.what(), testing::Not(HasSubstr(secret)));
    }
    auto lines = log.lines();
    // The log line names bucket, region and endpoint, which the exception text is not asked to do.
    EXPECT_THAT(lines.back(), StartsWith("error S3 download failed - Bucket: test-bucket, Region: us-east-1, "
                                         "Endpoint: " +
                                         server.endpoint() + ", Error: SignatureDoesNotMatch"));
    for (const auto& line : lines)
        EXPECT_THAT(line, testing::Not(HasSubstr(secret)));
}

// verify uploads nothing, yet its failure has the kind uploadFailed and the wording of an upload.
TEST(S3Uploader, VerifyingAMissingBucketReadsAsAFailedUpload) {
    S3Server server;
    S3Uploader uploader(configurationFor(server, std::nullopt, "no-such-bucket"), credentials());
    try {
        uploader.verify();
        FAIL();
    } catch (const S3UploadError& error) {
        EXPECT_EQ(error.kind(), S3UploadError::Kind::uploadFailed);
        EXPECT_THAT(error.what(), StartsWith("S3 upload failed: "));
    }
    // The same call on a bucket that exists passes by not throwing.
    S3Uploader(configurationFor(server, std::nullopt), credentials()).verify();
}

// An S3Error is recognised by its code, other exceptions by "NoSuchKey" anywhere in their text,
// with case respected. A transport failure, with an empty code and status 0, must not count as
// missing: that would make an unreachable feed look like a new one.
TEST(S3Uploader, RecognisesMissingObjects) {
    EXPECT_TRUE(S3Uploader::isMissingObjectError(S3Error("NoSuchKey", "gone", 404)));
    EXPECT_TRUE(S3Uploader::isMissingObjectError(std::runtime_error("wrapped: NoSuchKey here")));
    EXPECT_FALSE(S3Uploader::isMissingObjectError(S3Error("AccessDenied", "no", 403)));
    EXPECT_FALSE(S3Uploader::isMissingObjectError(S3Error("", "Timeout was reached", 0)));
    EXPECT_FALSE(S3Uploader::isMissingObjectError(std::runtime_error("nosuchkey")));
}

TEST(S3AppcastStorage, KeepsTheFeedAndPackagesUnderThePrefix) {
    S3Server server;
    TempDir work;
    S3AppcastStorage storage(configurationFor(server, "myapp"), credentials());
    // Passes before there is a feed, so verify does not depend on one.
    storage.verify();
    EXPECT_EQ(storage.downloadAppcast(), std::nullopt);
    storage.uploadAppcast("<rss version=\"2.0\"/>");
    EXPECT_TRUE(storedObject(server, "myapp/appcast.xml"));
    EXPECT_EQ(storage.downloadAppcast(), "<rss version=\"2.0\"/>");

    auto first = work.write("My App 1.zip", "first");
    auto second = work.write("My App 2.zip", "second");
    // The key keeps its spaces, as the files checked on disk show, while the link has them as
    // "%20".
    EXPECT_EQ(storage.uploadBinary(first, "My App 1.zip", "application/zip").text(),
              "https://downloads.example.com/app/myapp/My%20App%201.zip");
    storage.uploadBinary(second, "My App 2.zip", "application/octet-stream");
    storage.copyToLatest("My App 1.zip", "My App.zip");
    // Copies onto the same name again. The second package has other bytes and another content
    // type, so the two checks below show that both were replaced.
    storage.copyToLatest("My App 2.zip", "My App.zip");
    EXPECT_EQ(tarvo::test::readFile(server.directory() / "test-bucket" / "myapp/My App.zip._S3rver_object"),
              "second");
    EXPECT_THAT(
        tarvo::test::readFile(server.directory() / "test-bucket" / "myapp/My App.zip._S3rver_metadata.json"),
        HasSubstr("application/octet-stream"));

    // Takes the full key with "myapp/" in front, unlike uploadBinary and copyToLatest, which take
    // the bare name.
    storage.deleteBinary("myapp/My App 1.zip");
    EXPECT_FALSE(storedObject(server, "myapp/My App 1.zip"));

    std::filesystem::remove(second);
    // A package that is gone from the disk is reported as S3UploadError, not as the storage's own
    // error type.
    EXPECT_THROW(storage.uploadBinary(second, "My App 2.zip", "application/zip"), S3UploadError);
}

// A feed over the read limit could be stored but never read back, so it has to be refused before
// the write.
TEST(S3AppcastStorage, AFeedLargerThanAReadTakesIsNeverWritten) {
    S3Server server;
    S3AppcastStorage storage(configurationFor(server, "demo"), credentials());
    storage.uploadAppcast("<rss>old</rss>");
    // The limit is 32 MiB, 33554432 bytes. One space more makes the 33554433 that the error
    // message names.
    const std::string largest(S3Client::maxObjectBytes, ' ');
    const std::string tooLarge = largest + " ";

    // Both roads a feed is written by: whole, and as a change read and written under the lock.
    const std::vector<std::function<void()>> writes = {
        [&] { storage.uploadAppcast(tooLarge); },
        [&] {
            // apply ignores the feed it is given and holds accepts nothing but the large one, so
            // the size check alone decides the outcome.
            storage.updateAppcast({.apply = [&](const std::optional<std::string>&) { return tooLarge; },
                                   .holds = [&](const std::string& feed) { return feed == tooLarge; }});
        },
    };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "written";
        } catch (const AppcastStorageError& error) {
            EXPECT_EQ(error.kind(), AppcastStorageError::Kind::uploadFailed);
            EXPECT_THAT(error.what(),
                        HasSubstr("the appcast demo/appcast.xml in the bucket test-bucket would be "
                                  "33554433 bytes, more than the 32 MiB"));
        }
        // Checked after each attempt: the old feed is still there in full.
        EXPECT_EQ(storage.downloadAppcast(), "<rss>old</rss>");
    }

    // What fits is written and reads back.
    storage.uploadAppcast(largest);
    // The limit itself is still allowed, for writing and for reading.
    EXPECT_EQ(storage.downloadAppcast()->size(), largest.size());
}

TEST(S3Uploader, TheAppcastIsWrittenOnlyOverTheCopyThatWasReadWhereTheServerHonoursConditions) {
    // Only a server that honours conditional writes can refuse a write made from an outdated read,
    // so this mode is asked for explicitly.
    S3Server server({"test-bucket"}, S3Server::ConditionalWrites::honoured);
    S3Uploader writer(configurationFor(server, "demo"), credentials());
    S3Uploader other(configurationFor(server, "demo"), credentials());

    // No feed yet: only the first of two writers that saw none creates it.
    EXPECT_TRUE(writer.uploadAppcastIfUnchanged("<rss>first</rss>", std::nullopt));
    // No earlier copy means "create only if there is none". The refusal comes back as false and
    // not as an exception, because the caller is expected to read again.
    EXPECT_FALSE(other.uploadAppcastIfUnchanged("<rss>second</rss>", std::nullopt));
    EXPECT_EQ(writer.downloadAppcast(), "<rss>first</rss>");

    // A copy that another writer replaced since it was read is not written over.
    const auto read = writer.downloadVersionedAppcast();
    // The condition rests on the etag; without one there would be nothing to compare, so the test
    // stops here.
    ASSERT_TRUE(read && read->etag);
    // Reads and writes in one go, so the condition fits the current copy. It also makes the etag
    // in read outdated, which is why the next write is refused.
    EXPECT_TRUE(other.uploadAppcastIfUnchanged("<rss>other</rss>", other.downloadVersionedAppcast()));
    EXPECT_FALSE(writer.uploadAppcastIfUnchanged("<rss>stale</rss>", read));
    EXPECT_EQ(writer.downloadAppcast(), "<rss>other</rss>");
    // With a fresh read the same writer succeeds; an earlier refusal leaves nothing behind.
    EXPECT_TRUE(writer.uploadAppcastIfUnchanged("<rss>merged</rss>", writer.downloadVersionedAppcast()));
    EXPECT_EQ(other.downloadAppcast(), "<rss>merged</rss>");
}

TEST(S3AppcastStorage, AFeedChangedBetweenTheReadAndTheWriteIsReadAndMergedAgain) {
    // A writer on another computer (no shared lock) changes the feed in between, once.
    S3Server server({"test-bucket"}, S3Server::ConditionalWrites::honoured);
    S3AppcastStorage storage(configurationFor(server, "demo"), credentials());
    S3Uploader elsewhere(configurationFor(server, "demo"), credentials());
    elsewhere.upload(std::string("a"), "appcast.xml", "application/xml");
    // Counts the calls of apply, which is one for each read of the feed.
    int changes = 0;
    const std::string written = storage.updateAppcast({
        .apply =
            [&](const std::optional<std::string>& feed) {
                // The first apply sees "a", and the feed becomes "ab" behind its back, so its "ac"
                // is refused. The second apply sees "ab" and makes "abc". Without the new read,
                // the other writer's "b" would be lost.
                if (++changes == 1)
                    elsewhere.upload(*feed + "b", "appcast.xml", "application/xml");
                return *feed + "c";
            },
        .holds = [](const std::string& stored) { return stored.ends_with('c'); },
    });
    EXPECT_EQ(changes, 2);
    // The return value is the feed as finally written, not the first proposal.
    EXPECT_EQ(written, "abc");
    EXPECT_EQ(elsewhere.downloadAppcast(), "abc");

    // Where another writer comes between each time, the change is reported as not made (once
    // the tries' time is spent, here at once).
    storage.setRetryPolicy({.budget = std::chrono::milliseconds(0)});
    try {
        storage.updateAppcast({.apply =
                                   [&](const std::optional<std::string>& feed) {
                                       // This time the feed is changed on every call, so each
                                       // write comes from an outdated read: "abc" becomes "abcx"
                                       // elsewhere while "abcd" is offered. The stored feed ends
                                       // in "x", so holds cannot find the change in it either.
                                       elsewhere.upload(*feed + "x", "appcast.xml", "application/xml");
                                       return *feed + "d";
                                   },
                               .holds = [](const std::string& stored) { return stored.ends_with('d'); }});
        ADD_FAILURE() << "no error";
    } catch (const AppcastStorageError& error) {
        EXPECT_EQ(error.kind(), AppcastStorageError::Kind::uploadFailed);
        // The caller must learn that the change is not in the feed, even though the feed itself
        // can be read.
        EXPECT_THAT(error.what(), HasSubstr("does not hold this change"));
    }
}

TEST(S3AppcastStorage, TheReadForAWriteCarriesTheFeedAgainOnlyWhenItChanged) {
    // Each feed request as "GET <If-None-Match sent> <status>".
    struct Recording : HttpClient {
        CurlHttpClient curl;
        std::vector<std::string> reads;
        // Passes each request on to curl and notes only the GETs, so the writes do not appear in
        // the list.
        HttpResponse send(const HttpRequest& request) override {
            HttpResponse response = curl.send(request);
            if (request.method == HttpMethod::get)
                reads.push_back(fmt::format("GET {} {}",
                                            request.headers.get("If-None-Match") ? "conditional" : "whole",
                                            response.status));
            return response;
        }
    };
    S3Server server({"test-bucket"}, S3Server::ConditionalWrites::honoured);
    auto transport = std::make_shared<Recording>();
    S3AppcastStorage storage(configurationFor(server, "demo"), credentials(), transport);
    // Has a transport of its own; its reads and writes stay out of the recorded list.
    S3Uploader elsewhere(configurationFor(server, "demo"), credentials());
    elsewhere.upload(std::string("a"), "appcast.xml", "application/xml");
    // The tail is both what is added and what holds looks for in the stored feed.
    const auto append = [&](const std::string& tail) {
        return storage.updateAppcast(
            {.apply = [&](const std::optional<std::string>& feed) { return *feed + tail; },
             .holds = [&](const std::string& stored) { return stored.ends_with(tail); }});
    };

    // As before a release: the check's read, then the write's read finds the same feed.
    EXPECT_EQ(storage.downloadAppcast(), "a");
    // Two reads: a conditional one answered 304, after which apply works on the copy kept from the
    // check, and a whole one to read the result back.
    EXPECT_EQ(append("b"), "ab");
    // Another writer changed it since the read-back: its bytes are read again.
    elsewhere.upload(std::string("abX"), "appcast.xml", "application/xml");
    // The conditional read now gets 200 with the new bytes, so the tail is added to "abX" and not
    // to the kept "ab". The read-back follows as the fifth and last read.
    EXPECT_EQ(append("c"), "abXc");
    EXPECT_EQ(elsewhere.downloadAppcast(), "abXc");
    // The check and every read-back are whole reads, never answered from what was kept.
    EXPECT_EQ(transport->reads,
              (std::vector<std::string>{"GET whole 200", "GET conditional 304", "GET whole 200",
                                        "GET conditional 200", "GET whole 200"}));
}

// The first storage is held inside its update while the second tries its own. If both name the
// same appcast, the second has to wait and report it; if not, it has to finish while the first is
// still held.
TEST(S3AppcastStorage, EverySpellingOfOneAppcastTakesOneLockAndAWaitIsTold) {
    S3Server server;
    const std::string port = std::to_string(server.port());
    const S3Configuration held = configurationFor(server, std::nullopt);
    struct Case {
        const char* what;
        // Applied to a copy of the held configuration, so each case differs from it in one
        // spelling only.
        std::function<void(S3Configuration&)> change;
        bool sameLock;
    };
    const Case cases[] = {
        {"the scheme in capitals",
         [&](S3Configuration& c) { c.endpoint = Url::parse("HTTP://127.0.0.1:" + port); }, true},
        {"a closing slash",
         [&](S3Configuration& c) { c.endpoint = Url::parse("http://127.0.0.1:" + port + "/"); }, true},
        {"localhost", [&](S3Configuration& c) { c.endpoint = Url::parse("http://localhost:" + port); }, true},
        {"the prefix x with ../appcast.xml",
         [](S3Configuration& c) {
             // "x/../appcast.xml" leads back to "appcast.xml", so it has to take the same lock.
             c.pathPrefix = "x";
             c.appcastPath = "../appcast.xml";
         },
         true},
        {"/appcast.xml", [](S3Configuration& c) { c.appcastPath = "/appcast.xml"; }, true},
        {"another appcast", [](S3Configuration& c) { c.appcastPath = "beta.xml"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        S3Configuration spelled = held;
        c.change(spelled);
        S3AppcastStorage first(held, credentials());
        S3AppcastStorage second(spelled, credentials());

        // Guards holding, release, notices and secondDone, which the two threads and the test
        // share; changed is signalled whenever one of them is set.
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool release = false;
        std::vector<bool> notices;
        // Called with true when the wait for the lock begins and with false when it is over. Set
        // before the waiter starts, so the first notice is not missed.
        second.setLockWaitNotice([&](bool waiting) {
            std::lock_guard lock(mutex);
            notices.push_back(waiting);
            changed.notify_all();
        });
        std::thread holder([&] {
            first.updateAppcast({.apply =
                                     [&](const std::optional<std::string>& feed) {
                                         // apply runs while the storage's lock is held, so
                                         // blocking in here keeps the lock taken until the test
                                         // sets release.
                                         std::unique_lock lock(mutex);
                                         holding = true;
                                         changed.notify_all();
                                         // Gives up the mutex while it waits, so the other thread
                                         // can still record its notices.
                                         changed.wait(lock, [&] { return release; });
                                         return feed.value_or("<rss/>");
                                     },
                                 .holds = [](const std::string&) { return true; }});
        });
        {
            // The second update may start only when the first is known to have the lock; otherwise
            // the second could get it first and there would be no wait to see.
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
        }
        bool secondDone = false;
        std::thread waiter([&] {
            // Changes nothing about an existing feed; the only matter of interest is when the call
            // returns.
            second.updateAppcast(
                {.apply = [](const std::optional<std::string>& feed) { return feed.value_or("<rss/>"); },
                 .holds = [](const std::string&) { return true; }});
            std::lock_guard lock(mutex);
            secondDone = true;
            changed.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            // One lock: the second waits and says so. Another appcast's lock: it ends meanwhile.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                         [&] { return c.sameLock ? !notices.empty() : secondDone; }));
            // Still under the mutex and before release is set, so the first update has not let go:
            // with a shared lock, the second cannot have ended.
            EXPECT_FALSE(c.sameLock && secondDone);
            // Set under the mutex, so the holder cannot miss it between testing its condition and
            // going to sleep.
            release = true;
            changed.notify_all();
        }
        // After both joins no thread touches notices any more, so it is read below without the
        // mutex.
        holder.join();
        waiter.join();
        // Exactly one pair for a shared lock, and no notice at all for a lock that was free.
        const std::vector<bool> expected = c.sameLock ? std::vector<bool>{true, false} : std::vector<bool>{};
        EXPECT_EQ(notices, expected);
    }
}
