// The releases group over a self-hosted app, as a user meets it: the real program, the app stored
// in the settings with its access key in a private keyring, and its bucket in the
// signature-checking S3 server, seeded and read back with the AWS command-line client.

#include "Appcast/AppcastEditor.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Models/LocalApp.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCLI/TableCells.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeService.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/S3Peers.hpp"
#include "support/S3Server.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

constexpr const char* bundleId = "com.example.demo";
constexpr const char* base = "https://downloads.example.com/demo";

// In the feed's own order, which is not the order of the build numbers: 1.1 (11) published on the
// stable channel; 1.2 (12) on "beta", critical and phased, behind a cache-busting query; 1.0 (10)
// held back, its package served from another host.
const std::string feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
    <channel>
        <title>Demo</title>
        <item>
            <title>Demo 1.1</title>
            <pubDate>Wed, 02 Dec 2026 10:00:00 +0000</pubDate>
            <sparkle:version>11</sparkle:version>
            <sparkle:shortVersionString>1.1</sparkle:shortVersionString>
            <sparkle:minimumSystemVersion>13.0</sparkle:minimumSystemVersion>
            <description><![CDATA[<p>Fixes</p>]]></description>
            <enclosure url="https://downloads.example.com/demo/releases/Demo%20Pro-1.1-11.zip" length="999" type="application/octet-stream" sparkle:edSignature="c2lnMTE="/>
        </item>
        <item>
            <title>Demo 1.2</title>
            <pubDate>Thu, 03 Dec 2026 10:00:00 +0000</pubDate>
            <sparkle:version>12</sparkle:version>
            <sparkle:shortVersionString>1.2</sparkle:shortVersionString>
            <sparkle:minimumSystemVersion>13.0</sparkle:minimumSystemVersion>
            <sparkle:channel>beta</sparkle:channel>
            <sparkle:criticalUpdate/>
            <sparkle:phasedRolloutInterval>86400</sparkle:phasedRolloutInterval>
            <description><![CDATA[<p>New</p>]]></description>
            <enclosure url="https://downloads.example.com/demo/releases/Demo-1.2-12.dmg?v=1764756000" length="2500000" type="application/octet-stream" sparkle:edSignature="c2lnMTI="/>
        </item>
        <item>
            <title>Demo 1.0</title>
            <pubDate>Tue, 01 Dec 2026 10:00:00 +0000</pubDate>
            <sparkle:version>10</sparkle:version>
            <sparkle:shortVersionString>1.0</sparkle:shortVersionString>
            <sparkle:minimumSystemVersion>12.0</sparkle:minimumSystemVersion>
            <sparkle:channel>unreleased</sparkle:channel>
            <description><![CDATA[<p>First</p>]]></description>
            <enclosure url="https://cdn.elsewhere.example/demo/releases/Demo-1.0-10.dmg" length="0" type="application/octet-stream" sparkle:edSignature="c2lnMTA="/>
        </item>
    </channel>
</rss>
)";

struct SelfHostedReleases : testing::Test {
    S3Server s3;
    // A service that hosts an app of the same bundle identifier: the stored app must win.
    FakeService service;
    TempDir files;

    explicit SelfHostedReleases(S3Server::Peer peer = S3Server::Peer::own) : s3(peer) {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
        storeApp(s3.endpoint());
        MacKeyChainStore::shared().setS3Credentials(
            {S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)}, bundleId);
        auto user = service.addUser("ada@example.com", "analytical-engine", "Ada");
        service.addApp(user.id, "Hosted Demo", bundleId);
        put("releases/appcast.xml", feed);
        for (const char* key :
             {"releases/Demo Pro-1.1-11.zip", "releases/Demo-1.2-12.dmg", "releases/Demo-1.0-10.dmg"})
            put(key, "package");
    }

    /// Stores the self-hosted app with its bucket at `endpoint`.
    static void storeApp(const std::string& endpoint) {
        LocalApp app{.bundleIdentifier = bundleId,
                     .id = Uuid::random(),
                     .name = "Demo",
                     .storage = StorageConfiguration{S3Configuration{.bucket = "test-bucket",
                                                                     .region = S3Server::region,
                                                                     .endpoint = Url::parse(endpoint),
                                                                     .pathPrefix = "releases",
                                                                     .publicBaseURL = Url::constant(base),
                                                                     .appcastPath = "appcast.xml"}}};
        UserDefaultsStorageController(std::string(PreferencesSuite::sharedSuiteName))
            .set(std::vector<LocalApp>{app}, LocalAppRepository::storageKey);
    }

    ChildResult aws(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--endpoint-url", s3.endpoint()});
        arguments.insert(arguments.begin(), "aws");
        return runChild(arguments, {.setEnvironment = {{"AWS_ACCESS_KEY_ID", S3Server::accessKeyId},
                                                       {"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey},
                                                       {"AWS_DEFAULT_REGION", S3Server::region},
                                                       {"AWS_CONFIG_FILE", "/dev/null"},
                                                       {"AWS_SHARED_CREDENTIALS_FILE", "/dev/null"}}});
    }

    void put(const std::string& key, const std::string& bytes) {
        const auto file = files.path() / "upload";
        std::ofstream(file, std::ios::binary) << bytes;
        auto result = aws({"s3", "cp", file.string(), "s3://test-bucket/" + key});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    /// The keys in the bucket, as the AWS client lists them.
    std::vector<std::string> keys() {
        auto result = aws({"s3", "ls", "--recursive", "s3://test-bucket/"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> found;
        std::istringstream lines(result.out);
        // "2026-12-26 17:00:00          7 releases/Demo-1.0-10.dmg": the key follows the size.
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string date, time, size, key;
            fields >> date >> time >> size;
            std::getline(fields >> std::ws, key);
            found.push_back(key);
        }
        return found;
    }

    std::vector<AppcastItem> items() {
        auto result = aws({"s3", "cp", "s3://test-bucket/releases/appcast.xml", "-"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return AppcastEditor("Demo", Url::constant(base), false).parseItems(result.out);
    }

    static std::string releaseId(const std::string& name) {
        auto result = runChild({"python3", "-c",
                                "import sys, uuid\n"
                                "print(str(uuid.uuid5(uuid.UUID('6D1A9F1C-3B7E-5A2D-9C4F-8E0A1B2C3D4E'), "
                                "sys.argv[1])).upper())",
                                name});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out.substr(0, result.out.find('\n'));
    }

    ChildResult tarvo(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), (buildDir() / "bin" / "tarvo").string());
        arguments.insert(arguments.end(), {"-b", bundleId});
        return runChild(arguments);
    }
};

/// The same on each S3 server.
struct SelfHostedReleasesOnEachPeer : testing::WithParamInterface<S3Server::Peer>, SelfHostedReleases {
    SelfHostedReleasesOnEachPeer() : SelfHostedReleases(peerOrOwn(GetParam())) {}
    void SetUp() override {
        if (const std::optional<std::string> why = S3Server::unavailable(GetParam()))
            GTEST_SKIP() << *why;
    }
};
INSTANTIATE_TEST_SUITE_P(, SelfHostedReleasesOnEachPeer, eachS3Peer, s3PeerTestName);

} // namespace

TEST_F(SelfHostedReleases, ListShowsTheAppcastsItemsHighestBuildFirst) {
    auto result = tarvo({"releases", "list"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(tableRows(result.out),
              (std::vector<std::vector<std::string>>{
                  {"ID", "Version", "Build", "Status", "Size"},
                  {releaseId("12|1.2"), "1.2", "12", "Published, Beta, Critical, Phased", "2.5 MB"},
                  {releaseId("11|1.1"), "1.1", "11", "Published", "999 bytes"},
                  {releaseId("10|1.0"), "1.0", "10", "Draft", "-"},
              }));
    // The stored app wins: the service, which hosts the same bundle identifier, is not asked.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SelfHostedReleases, UpdateRewritesOnlyThatItem) {
    const std::vector<AppcastItem> before = items();
    auto result = tarvo({"releases", "update", releaseId("11|1.1"), "--channel", "beta"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "✔ Updated release 1.1\n");

    // Notes are written back through the Markdown converter, which ends an HTML block with a line
    // feed: the same notes.
    auto inMeaning = [](std::vector<AppcastItem> list) {
        for (AppcastItem& item : list)
            item.releaseNotes.erase(item.releaseNotes.find_last_not_of('\n') + 1);
        return list;
    };
    std::vector<AppcastItem> expected = before;
    expected[0].channel = "beta";
    EXPECT_EQ(inMeaning(items()), inMeaning(expected));
    EXPECT_THAT(tableRows(tarvo({"releases", "list"}).out),
                testing::Contains(std::vector<std::string>{releaseId("11|1.1"), "1.1", "11",
                                                           "Published, Beta", "999 bytes"}));
}

TEST_F(SelfHostedReleases, DeleteTakesTheItemOutOfTheAppcastThenThePackage) {
    auto result = tarvo({"releases", "delete", releaseId("12|1.2"), "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "✔ Deleted release 1.2\n");
    EXPECT_THAT(keys(), testing::UnorderedElementsAre("releases/appcast.xml", "releases/Demo Pro-1.1-11.zip",
                                                      "releases/Demo-1.0-10.dmg"));
    std::vector<AppcastItem> left = items();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].version, 11);
    EXPECT_EQ(left[1].version, 10);

    std::vector<std::string> writes;
    for (const std::string& request : s3.requests())
        if (!request.starts_with("GET ") && !request.starts_with("HEAD "))
            writes.push_back(request);
    EXPECT_THAT(writes, testing::IsSupersetOf({"PUT /test-bucket/releases/appcast.xml",
                                               "DELETE /test-bucket/releases/Demo-1.2-12.dmg"}));
    EXPECT_EQ(writes.back(), "DELETE /test-bucket/releases/Demo-1.2-12.dmg") << "the appcast first";

    // A key that names a file with a blank, percent-encoded in its address.
    ASSERT_EQ(tarvo({"releases", "delete", releaseId("11|1.1"), "--yes"}).exitCode, 0);
    EXPECT_THAT(keys(), testing::UnorderedElementsAre("releases/appcast.xml", "releases/Demo-1.0-10.dmg"));
}

TEST_F(SelfHostedReleases, APackageElsewhereIsLeftInPlaceAndTheMessageSaysSo) {
    auto result = tarvo({"releases", "delete", releaseId("10|1.0"), "--yes"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out,
              "✔ Deleted release 1.0 from the appcast\n"
              "Its package at https://cdn.elsewhere.example/demo/releases/Demo-1.0-10.dmg lies outside "
              "the app's public URL and was left in place.\n");
    EXPECT_EQ(items().size(), 2u);
    EXPECT_THAT(keys(), testing::Contains("releases/Demo-1.0-10.dmg"));
}

TEST_F(SelfHostedReleases, WithoutItsAccessKeyTheKeychainsErrorIsReported) {
    MacKeyChainStore::shared().deleteS3Credentials(bundleId);
    auto result = tarvo({"releases", "list"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, testing::StartsWith("Failed to fetch releases: No S3 access key for "
                                                "com.example.demo is in the keychain. `tarvo setup` "
                                                "stores it when it sets the app up;"));
    EXPECT_TRUE(service.requests().empty()) << "the service's app of the same identifier is not asked";
}

TEST_F(SelfHostedReleases, UpdateAndDeleteWaitingForAnotherWriterOfTheAppcastSaySo) {
    const std::vector<std::vector<std::string>> commands{
        {"releases", "update", releaseId("11|1.1"), "--release-notes", "Waited"},
        {"releases", "delete", releaseId("12|1.2"), "--yes"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[1]);
        // Another writer of this appcast holds its lock until the test lets go.
        S3AppcastStorage holder(S3Configuration{.bucket = "test-bucket",
                                                .region = S3Server::region,
                                                .endpoint = Url::parse(s3.endpoint()),
                                                .pathPrefix = "releases",
                                                .publicBaseURL = Url::constant(base),
                                                .appcastPath = "appcast.xml"},
                                {S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)});
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, letGo = false;
        std::thread writer([&] {
            holder.updateAppcast({.apply =
                                      [&](const std::optional<std::string>& stored) {
                                          std::unique_lock lock(mutex);
                                          holding = true;
                                          changed.notify_all();
                                          changed.wait(lock, [&] { return letGo; });
                                          return stored.value_or("<rss/>");
                                      },
                                  .holds = [](const std::string&) { return true; }});
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
        }
        std::vector<std::string> argv{(buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.insert(argv.end(), {"-b", bundleId});
        BackgroundChild run(argv);
        EXPECT_TRUE(run.waitForLine("Waiting for another release or edit of this appcast to finish",
                                    std::chrono::seconds(120)));
        {
            std::lock_guard lock(mutex);
            letGo = true;
            changed.notify_all();
        }
        writer.join();
        const auto result = run.wait(std::chrono::seconds(120));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, 0) << result->out << result->err;
    }
    EXPECT_EQ(items().size(), 2u);
}

TEST_P(SelfHostedReleasesOnEachPeer, ASignalOnceTheItemIsGoneStillDeletesThePackageAndTellsTheDelete) {
    using namespace std::chrono_literals;
    // The bucket sits behind a slow link that holds back the package's delete; the signal comes
    // while it is under way, after the feed was written.
    ForwardingProxy proxy(s3.endpoint());
    std::atomic<bool> holding = false;
    proxy.setDelay([&](const RecordedRequest& request) {
        if (request.method != "DELETE")
            return 0ms;
        holding = true;
        return 2000ms;
    });
    storeApp(proxy.baseUrl());
    BackgroundChild run({(buildDir() / "bin" / "tarvo").string(), "releases", "delete", releaseId("12|1.2"),
                         "--yes", "-b", bundleId});
    for (int i = 0; i < 12000 && !holding; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(holding) << "the package's delete was never sent";
    run.signal(SIGINT);
    const auto result = run.wait(60s);
    ASSERT_TRUE(result) << "the run did not end";
    EXPECT_EQ(result->signal, SIGINT) << result->out << result->err;
    EXPECT_THAT(result->out, HasSubstr("Deleted release 1.2")) << result->err;
    EXPECT_THAT(result->out + result->err, testing::Not(HasSubstr("Failed to delete release")));
    EXPECT_THAT(keys(), testing::UnorderedElementsAre("releases/appcast.xml", "releases/Demo Pro-1.1-11.zip",
                                                      "releases/Demo-1.0-10.dmg"));
}
