/*
 * Runs the built release command against an S3 server started by the test and checks what ends up
 * in the bucket, what is printed and what is left on disk. Each test gets an app bundle and its
 * zip in a temporary folder; destination() turns the current server into environment variables,
 * release() runs the program with them, and the bucket is then read through the aws client or
 * straight from the server's files. Because destination() reads the server when called, a replaced
 * server must be in place before the call, and one to be stopped must still be there. The later
 * tests start several releases at once, or hold the appcast's lock themselves, to show that
 * writers do not lose each other's feed items and that a waiting one can be interrupted.
 */
#include "../TarvoCLI/ReleaseFixtures.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/Dates.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"
#include "support/ChildProcess.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/S3Peers.hpp"
#include "support/S3Server.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

// The links in the feed start with this address, while uploads go to the server's endpoint. The
// two are kept apart so that a mix-up shows in the feed.
const std::string publicURL = "https://downloads.example.com/demo";
// Compared whole with the message in the JSON error, so the wording has to match the program's to
// the letter.
const std::string noCredentials =
    "No S3 credentials found. Provide --s3-access-key-id and --s3-secret-access-key, set "
    "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY, or store them in Keychain via the macOS app.";

class ReleaseS3 : public testing::Test {
protected:
    // The zip is made from the same bundle, so tests can release either form. The option y stores
    // symbolic links as links. The folder for temporary files must exist before a run is pointed
    // at it.
    void SetUp() override {
        makeReleaseApp(dir, "Demo.app");
        ASSERT_EQ(
            runChild({"zip", "-qry", "Demo.zip", "Demo.app"}, {.workingDirectory = dir.path()}).exitCode, 0);
        fs::create_directories(temporary);
    }

    /// The destination in TARVO_S3_* variables and the server's key pair in AWS_* variables.
    std::map<std::string, std::string> destination() const {
        return {{"TARVO_S3_BUCKET", "test-bucket"},
                {"TARVO_S3_REGION", S3Server::region},
                {"TARVO_S3_PUBLIC_URL", publicURL},
                {"TARVO_S3_ENDPOINT", server->endpoint()},
                {"AWS_ACCESS_KEY_ID", S3Server::accessKeyId},
                {"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey}};
    }

    // Adds the variables with emplace, which keeps a value that the caller has set already. The
    // fixed arguments go in front of the caller's. TMPDIR points into the test's folder, so that
    // anything left behind can be found.
    ChildResult release(std::map<std::string, std::string> environment,
                        std::vector<std::string> arguments = {}, const std::string& input = "Demo.zip") {
        environment.emplace("SPARKLE_PRIVATE_KEY", rfc8032Seed);
        environment.emplace("CI", "true");
        environment.emplace("TMPDIR", temporary.string());
        arguments.insert(arguments.begin(), {input, "--format", "json", "--skip-notarization"});
        return runRelease(arguments, dir.path(), environment);
    }

    /// `aws s3api` with these arguments against the server's bucket: an independent client.
    ChildResult s3api(std::vector<std::string> arguments) const {
        // The subcommand and its options land between the program name and the bucket:
        // {"list-objects-v2"} becomes aws s3api list-objects-v2 --bucket test-bucket and the
        // endpoint. A failure is recorded here but does not stop the test.
        arguments.insert(arguments.begin(), {"/usr/bin/aws", "s3api"});
        arguments.insert(arguments.end(), {"--bucket", "test-bucket", "--endpoint-url", server->endpoint()});
        auto result =
            runChild(arguments, {.setEnvironment = {{"AWS_ACCESS_KEY_ID", S3Server::accessKeyId},
                                                    {"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey},
                                                    {"AWS_DEFAULT_REGION", S3Server::region}}});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    }

    /// The bucket's keys and ETags as an independent client lists them.
    std::map<std::string, std::string> objects() const {
        auto listed = s3api({"list-objects-v2", "--output", "json"});
        std::map<std::string, std::string> result;
        // The client prints nothing for an empty bucket, and parsing an empty text as JSON would
        // throw.
        if (listed.out.empty())
            return result;
        // The call to value returns a copy of the list, which the loop keeps alive after the
        // parsed document is gone.
        for (const auto& object :
             nlohmann::json::parse(listed.out).value("Contents", nlohmann::json::array()))
            result[object["Key"]] = object["ETag"];
        return result;
    }

    // Drops the ETags, for tests that ask which objects exist and not what they hold.
    std::set<std::string> keys() const {
        std::set<std::string> result;
        for (const auto& [key, etag] : objects())
            result.insert(key);
        return result;
    }

    // The file in which the default server keeps the body of an object: the key, with a suffix,
    // below the bucket's folder. Other servers may store objects differently, so the tests that
    // run on each peer read through s3api() or the server instead.
    fs::path objectFile(const std::string& key) const {
        return server->directory() / "test-bucket" / (key + "._S3rver_object");
    }

    // Stores an app through the program's own repository and settings, from the test process; the
    // next run of the program reads it from there. Each call makes a new entry with its own id.
    void storeApp(const S3Configuration& configuration,
                  const std::string& bundleIdentifier = "com.example.demo",
                  const std::string& name = "Demo Stored") {
        LocalAppRepository repository(
            std::shared_ptr<StorageControllerProtocol>(CommandEnvironment::defaultSettings()),
            std::make_shared<MacKeyChainStore>());
        repository.create(LocalApp{.bundleIdentifier = bundleIdentifier,
                                   .id = Uuid::random(),
                                   .name = name,
                                   .storage = StorageConfiguration{configuration}});
    }

    // Describes the same bucket as destination() but with the prefix "stored", so the keys of the
    // uploaded objects tell which of the two a release used.
    S3Configuration storedConfiguration() const {
        return S3Configuration{.bucket = "test-bucket",
                               .region = S3Server::region,
                               .endpoint = Url::parse(server->endpoint()),
                               .pathPrefix = "stored",
                               .publicBaseURL = Url::constant(publicURL),
                               .appcastPath = "appcast.xml"};
    }

    // The temporary folder's path is built from dir, so dir has to be declared first.
    TempDir dir;
    fs::path temporary = dir / "tmp";
    std::unique_ptr<S3Server> server = std::make_unique<S3Server>();
};

/// The same on each S3 server.
class ReleaseS3OnEachPeer : public testing::WithParamInterface<S3Server::Peer>, public ReleaseS3 {
protected:
    // Skips before anything is set up when this server is not available on the machine. Otherwise
    // it replaces the default server of the base class, and does so before the test can call
    // destination().
    void SetUp() override {
        if (const std::optional<std::string> why = S3Server::unavailable(GetParam()))
            GTEST_SKIP() << *why;
        server = std::make_unique<S3Server>(GetParam());
        ReleaseS3::SetUp();
    }
};
INSTANTIATE_TEST_SUITE_P(, ReleaseS3OnEachPeer, eachS3Peer, s3PeerTestName);

} // namespace

TEST_F(ReleaseS3, ZipFromTheEnvironmentLandsInTheBucketWithAVerifiableFeed) {
    auto result = release(destination());
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // One line break in the whole output means that the record is a single line and that nothing
    // else was printed beside it; progress goes to the error stream.
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const auto record = nlohmann::json::parse(result.out);
    EXPECT_EQ(record["app"], (nlohmann::json{{"name", "Demo"}, {"bundleIdentifier", "com.example.demo"}}));
    EXPECT_FALSE(record.contains("latestDownloadURL"));
    EXPECT_EQ(record["release"]["bundleVersion"], 7);
    // Dates are ISO 8601 text, here the feed item's publication date: this run's.
    const auto createdAt = parseIso8601(record["release"]["createdAt"].get<std::string>());
    ASSERT_TRUE(createdAt) << record.dump();
    // The distance is taken as an absolute value, so a date in the future fails as well as an old
    // one.
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - *createdAt), std::chrono::minutes(5));
    EXPECT_THAT(result.err, HasSubstr("Preflight checks passed"));
    EXPECT_THAT(result.err, HasSubstr("Release uploaded to S3"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("(from flags/env)"))) << "an information line in JSON";

    // A stable release stores three objects: the package under its version and build, a copy under
    // a fixed name for the app's download link, and the feed.
    EXPECT_EQ(keys(), (std::set<std::string>{"Demo-1.2-7.zip", "Demo.zip", "appcast.xml"}));
    EXPECT_EQ(runChild({"xmllint", "--noout", objectFile("appcast.xml").string()}).exitCode, 0);
    std::ifstream in(objectFile("appcast.xml"));
    std::stringstream feed;
    feed << in.rdbuf();
    // The question mark belongs to the expected text: the link in the feed carries a query after
    // the file name.
    EXPECT_THAT(feed.str(), HasSubstr("url=\"" + publicURL + "/Demo-1.2-7.zip?"));
    const std::string marker = "sparkle:edSignature=\"";
    const auto at = feed.str().find(marker);
    ASSERT_NE(at, std::string::npos) << feed.str();
    // Takes the text between the marker and the next quote. The marker has 21 characters, so with
    // the marker at 100 and the quote at 209 the signature starts at 121 and is 209 - 100 - 21 =
    // 88 characters long.
    const std::string signature =
        feed.str().substr(at + marker.size(), feed.str().find('"', at + marker.size()) - at - marker.size());
    // Checks the signature against the bytes the server stored, not the local zip, so a package
    // damaged during upload would fail here.
    EXPECT_TRUE(opensslVerifies(dir, objectFile("Demo-1.2-7.zip"), signature));
    EXPECT_THAT(feed.str(),
                HasSubstr("length=\"" + std::to_string(fs::file_size(objectFile("Demo-1.2-7.zip")))));
}

TEST_F(ReleaseS3, TextRunNamesTheBucketAndRemovesOnlyATemporaryPackage) {
    // Set by hand instead of through release(), which would add the JSON format and so suppress
    // the text lines this test is about.
    auto env = destination();
    env["SPARKLE_PRIVATE_KEY"] = rfc8032Seed;
    env["CI"] = "true";
    env["TMPDIR"] = temporary.string();
    auto result = runRelease({"Demo.app", "--skip-notarization"}, dir.path(), env);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Releasing to S3 bucket test-bucket (from flags/env)."));
    EXPECT_THAT(result.out, HasSubstr("New release of Demo has been successfully uploaded to S3."));
    // Demo.app is a folder, so the run has to zip it in its temporary folder first. That package
    // must go afterwards, while the app that the user passed in must stay.
    EXPECT_TRUE(zipPackagesUnder(temporary).empty()) << "the zipped app stays behind";
    EXPECT_TRUE(fs::is_empty(temporary)) << "the run's temporary folder stays behind";
    EXPECT_TRUE(fs::exists(dir / "Demo.app"));
}

TEST_F(ReleaseS3, DraftsAndChannelsGetNoLatestCopy) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--draft"}, {"--channel", "beta"}}) {
        // A fresh server for each round, so that the objects of the draft are not counted for the
        // channel.
        server = std::make_unique<S3Server>();
        auto result = release(destination(), arguments);
        ASSERT_EQ(result.exitCode, 0) << arguments[0] << result.out << result.err;
        // Without Demo.zip: the download link must keep leading to a stable release that everyone
        // may get.
        EXPECT_EQ(keys(), (std::set<std::string>{"Demo-1.2-7.zip", "appcast.xml"})) << arguments[0];
    }
}

TEST_F(ReleaseS3, ASecondReleaseOfTheSameBuildChangesNothingInTheBucket) {
    ASSERT_EQ(release(destination()).exitCode, 0);
    // The ETags are compared along with the keys, so an object overwritten under the same name
    // would show as well.
    const auto before = objects();
    // Changes the bundle without changing its version or build. The package would have new bytes
    // under a key that the feed already links to with a signature of the old ones.
    dir.write("Demo.app/Contents/MacOS/Demo", "rebuilt binary");
    auto again = release(destination(), {}, "Demo.app");
    EXPECT_EQ(again.exitCode, 1);
    const auto error = nlohmann::json::parse(again.out);
    EXPECT_EQ(error["code"], "release_failed");
    EXPECT_THAT(error["message"].get<std::string>(),
                HasSubstr("Demo-1.2-7.zip is already published and the appcast points to it."));
    EXPECT_THAT(again.err, HasSubstr("Preflight checks failed"));
    EXPECT_THAT(again.err, Not(HasSubstr("Preparing"))) << "refused only after packaging";
    EXPECT_EQ(objects(), before);

    // A "/" in the name is refused before the packaging too.
    makeReleaseApp(dir, "Slash.app", "De/mo");
    auto slash = release(destination(), {}, "Slash.app");
    EXPECT_EQ(slash.exitCode, 1);
    EXPECT_THAT(nlohmann::json::parse(slash.out)["message"].get<std::string>(),
                HasSubstr("The bundle's name \"De/mo\" cannot be part of a file name"));
    EXPECT_THAT(slash.err, Not(HasSubstr("Preparing")));
    EXPECT_EQ(objects(), before);
}

TEST_P(ReleaseS3OnEachPeer, APrefixEndingInASlashStoresUnderTheKeysItsLinksName) {
    // An earlier release's feed where the settings put it: "releases/" and "/" make releases//.
    const std::string earlier = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
    <channel>
        <title>Demo</title>
        <item>
            <title>1.1 (6)</title>
            <pubDate>Wed, 02 Dec 2026 10:00:00 +0000</pubDate>
            <sparkle:version>6</sparkle:version>
            <sparkle:shortVersionString>1.1</sparkle:shortVersionString>
            <enclosure url="https://downloads.example.com/demo/releases//Demo-1.1-6.zip" length="9" type="application/octet-stream" sparkle:edSignature="c2lnNg=="/>
        </item>
    </channel>
</rss>
)";
    dir.write("earlier.xml", earlier);
    // Puts the earlier feed straight into the bucket, so that the release has to find it by
    // building the same key. If it looked under another one, it would start a new feed and lose
    // the item for build 6.
    s3api({"put-object", "--key", "releases//appcast.xml", "--body", (dir / "earlier.xml").string()});
    auto environment = destination();
    environment["TARVO_S3_PATH_PREFIX"] = "releases/";
    auto result = release(environment);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["release"]["downloadURL"],
              publicURL + "/releases//Demo-1.2-7.zip");

    // An S3 key is plain text and not a path: "releases/Demo.zip" and "releases//Demo.zip" are two
    // objects. Folding the double slash in the key but not in the link, or the other way round,
    // would break the download.
    EXPECT_EQ(keys(), (std::set<std::string>{"releases//Demo-1.2-7.zip", "releases//Demo.zip",
                                             "releases//appcast.xml"}));
    // Fetched through the client, because this test also runs on servers whose files objectFile()
    // does not describe.
    s3api({"get-object", "--key", "releases//appcast.xml", (dir / "feed.xml").string()});
    const std::string feed = readFile(dir / "feed.xml");
    EXPECT_THAT(feed, HasSubstr("url=\"" + publicURL + "/releases//Demo-1.2-7.zip"));
    EXPECT_THAT(feed, HasSubstr("releases//Demo-1.1-6.zip")) << "the earlier release stays in the feed";
}

TEST_F(ReleaseS3, AnOlderBuildReleasedLaterLeavesTheLatestCopyOnTheHighestStableBuild) {
    // The copy follows 7 and then 11, and must stay there when 9 and 5 arrive later. The 9 also
    // tells numbers from text: compared as text, "9" would come after "11".
    for (const std::string build : {"7", "11", "9", "5"}) {
        makeReleaseApp(dir, "Demo.app", "Demo", "0." + build, {}, build);
        auto result = release(destination(), {}, "Demo.app");
        ASSERT_EQ(result.exitCode, 0) << build << result.out << result.err;
    }
    const auto stored = objects();
    // Equal ETags stand for equal content here, so this says that Demo.zip holds the package of
    // build 11 and not that of the last release.
    EXPECT_EQ(stored.at("Demo.zip"), stored.at("Demo-0.11-11.zip"));
    EXPECT_NE(stored.at("Demo.zip"), stored.at("Demo-0.5-5.zip"));
}

TEST_F(ReleaseS3, AFailedLatestCopyAfterTheFeedIsWrittenIsASuccessWithAWarning) {
    // The server cannot store the copy: its file for the key is a folder.
    fs::create_directories(objectFile("Demo.zip"));
    // By the time the copy fails, the package and the feed are already in the bucket. Users can
    // get the release, so a failing status would wrongly invite a second try.
    auto result = release(destination(), {}, "Demo.app");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["release"]["bundleVersion"], 7);
    EXPECT_THAT(result.err, HasSubstr("warning: The release is published, but its copy Demo.zip behind the "
                                      "app's download link could not be made: "));
    EXPECT_THAT(result.err, HasSubstr("Make the copy with: aws s3 cp 's3://test-bucket/Demo-1.2-7.zip' "
                                      "'s3://test-bucket/Demo.zip' --region us-east-1 --endpoint-url '" +
                                      server->endpoint() + "'\n"));
    // Confirms that the feed does name the release, as the status and the warning claim.
    std::ifstream in(objectFile("appcast.xml"));
    std::stringstream feed;
    feed << in.rdbuf();
    EXPECT_THAT(feed.str(), HasSubstr("Demo-1.2-7.zip"));

    // The command the warning gives makes the copy once the server can store it.
    fs::remove(objectFile("Demo.zip"));
    const std::string label = "Make the copy with: ";
    // The command is the rest of the warning's line: it starts right after the label and ends
    // before the next line break. It is run exactly as printed, which also tests its quoting.
    const auto at = result.err.find(label) + label.size();
    const auto made = runChild({"bash", "-c", result.err.substr(at, result.err.find('\n', at) - at)},
                               {.setEnvironment = {{"AWS_ACCESS_KEY_ID", S3Server::accessKeyId},
                                                   {"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey}}});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(objects().at("Demo.zip"), objects().at("Demo-1.2-7.zip"));
}

TEST_F(ReleaseS3, StoredAppUsesItsKeychainPairUnlessTheEnvironmentGivesBothHalves) {
    storeApp(storedConfiguration());
    MacKeyChainStore().setS3Credentials({S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)},
                                        "com.example.demo");
    // No destination is given, so the program has to find the stored app by the bundle identifier
    // in the zip.
    auto stored = release({});
    ASSERT_EQ(stored.exitCode, 0) << stored.out << stored.err;
    // The name comes from the stored app and not from the bundle, which calls itself Demo.
    EXPECT_EQ(nlohmann::json::parse(stored.out)["app"]["name"], "Demo Stored");
    EXPECT_EQ(keys(),
              (std::set<std::string>{"stored/Demo-1.2-7.zip", "stored/Demo.zip", "stored/appcast.xml"}));

    // Both halves from outside replace the keychain's pair: a wrong secret is what the server sees.
    auto overridden = release({{"AWS_ACCESS_KEY_ID", S3Server::accessKeyId}},
                              {"--s3-secret-access-key", "wrong"}, "Demo.app");
    // The pair is complete although its halves come from two places, the key id from a variable
    // and the secret from an option. The server's complaint shows that this pair was sent.
    EXPECT_EQ(overridden.exitCode, 1);
    EXPECT_THAT(overridden.out, HasSubstr("SignatureDoesNotMatch"));
    // One half alone is dropped and the keychain's pair is used whole.
    makeReleaseApp(dir, "Demo.app", "Demo", "1.3");
    // The bundle now has version 1.3, which gives the package a new name. The earlier one is
    // already published and would be refused whatever pair was used.
    auto half = release({{"AWS_SECRET_ACCESS_KEY", "wrong"}}, {}, "Demo.app");
    EXPECT_EQ(half.exitCode, 0) << half.out << half.err;
    // The wrong secret would have been rejected by the server, so the upload shows that the
    // keychain's own secret was sent.
    EXPECT_TRUE(keys().contains("stored/Demo-1.3-7.zip"));
}

TEST_F(ReleaseS3, DestinationAndCredentialErrorsStopBeforeAnyUpload) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        std::string code;
        std::string message;
    };
    // Once a bucket is named, the rest of the destination must be given too, and the message lists
    // what is missing by option and variable. The third row has two bad addresses and expects the
    // public one to be reported first; the last has a whole destination but half a key pair.
    const std::vector<Case> cases = {
        {{},
         {"--s3-bucket", "test-bucket"},
         "invalid_argument",
         "Incomplete S3 destination for bucket \"test-bucket\". Missing: --s3-region (or TARVO_S3_REGION), "
         "--s3-public-url (or TARVO_S3_PUBLIC_URL)."},
        {{{"TARVO_S3_BUCKET", "test-bucket"}, {"TARVO_S3_REGION", "us-east-1"}},
         {},
         "invalid_argument",
         "Incomplete S3 destination for bucket \"test-bucket\". Missing: --s3-public-url (or "
         "TARVO_S3_PUBLIC_URL)."},
        {{},
         {"--s3-bucket", "b", "--s3-region", "r", "--s3-public-url", "not a url", "--s3-endpoint", "bad url"},
         "invalid_argument",
         "--s3-public-url is not a valid URL: not a url"},
        {{},
         {"--s3-bucket", "b", "--s3-region", "r", "--s3-public-url", "https://x.example", "--s3-endpoint",
          "bad url"},
         "invalid_argument",
         "--s3-endpoint is not a valid URL: bad url"},
        {{{"TARVO_S3_BUCKET", "test-bucket"},
          {"TARVO_S3_REGION", "us-east-1"},
          {"TARVO_S3_PUBLIC_URL", publicURL},
          {"AWS_ACCESS_KEY_ID", "only-the-key"}},
         {},
         "app_not_configured",
         noCredentials},
    };
    storeApp(storedConfiguration()); // never a fall-back for a destination that is given
    for (const auto& c : cases) {
        auto result = release(c.environment, c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        const auto error = nlohmann::json::parse(result.out);
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["message"], c.message);
        // The error must come before the packaging, the slow part of a release, and not after it.
        EXPECT_THAT(result.err, Not(HasSubstr("Preparing"))) << c.message;
    }
    EXPECT_TRUE(keys().empty());
}

TEST_F(ReleaseS3, AnUnreachableBucketFailsThePreflightBeforeAnythingIsPackaged) {
    // Taken while the server still exists, because its address is needed for the variables. After
    // the reset, nothing answers there.
    auto environment = destination();
    server.reset();
    auto result = release(environment, {}, "Demo.app");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(result.out)["code"], "release_failed");
    EXPECT_THAT(result.err, HasSubstr("Preflight checks failed"));
    // The preflight reads the feed: the failure says so.
    EXPECT_THAT(result.err, HasSubstr("S3 download failed: the appcast appcast.xml could not be read: "));
    EXPECT_THAT(result.err, Not(HasSubstr("Preparing")));
    EXPECT_TRUE(fs::is_empty(temporary)) << "a retry packages anew: nothing is kept for it";
}

TEST_F(ReleaseS3, FourReleasesAtOnceAllEndUpInTheAppcast) {
    // Where the server keeps to conditional writes, the releases stand for four machines (no
    // shared lock folder); where it ignores them, for four CI jobs on one machine, each with its
    // own HOME and TMPDIR and no runtime folder, each spelling the endpoint its own way: one
    // lock keeps them apart, and none leaves a file in its TMPDIR.
    for (const auto conditions :
         {S3Server::ConditionalWrites::honoured, S3Server::ConditionalWrites::ignored}) {
        const bool honoured = conditions == S3Server::ConditionalWrites::honoured;
        SCOPED_TRACE(honoured ? "conditions honoured" : "conditions ignored");
        // Made before destination() is called in this round, so that the releases go to the server
        // with the wanted behaviour.
        server = std::make_unique<S3Server>(std::vector<std::string>{"test-bucket"}, conditions);
        ASSERT_EQ(release(destination()).exitCode, 0) << "the feed's first item";
        const std::string port = std::to_string(server->port());
        // Four spellings of one address, one for each job. A lock named after the text of the
        // endpoint would give the jobs different locks, and on a server that ignores conditions
        // one feed would overwrite another.
        const std::vector<std::string> spellings = {"http://127.0.0.1:" + port, "HTTP://127.0.0.1:" + port,
                                                    "http://localhost:" + port + "/",
                                                    "http://127.0.0.1:" + port + "//"};
        // Without conditional writes, the lock alone protects the feed, and a race may pass
        // unnoticed in one round; more rounds give it more chances to show.
        const int rounds = honoured ? 1 : 3;
        // Build 7 was released above. The counter runs on across the rounds, so no package name is
        // used twice.
        int build = 8;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<std::unique_ptr<BackgroundChild>> runs;
            std::vector<fs::path> jobTemporaries;
            for (int job = 0; job < 4; ++job, ++build) {
                const std::string app = "Demo" + std::to_string(build) + ".app";
                makeReleaseApp(dir, app);
                std::string text = readFile(dir / app / "Contents/Info.plist");
                const std::string seven = "<key>CFBundleVersion</key><string>7</string>";
                // Gives the bundle its own build number by swapping the one text in its property
                // list. Were that text not found, replace would throw for a position past the end.
                text.replace(text.find(seven), seven.size(),
                             "<key>CFBundleVersion</key><string>" + std::to_string(build) + "</string>");
                dir.write(app + "/Contents/Info.plist", text);
                auto environment = destination();
                environment.emplace("SPARKLE_PRIVATE_KEY", rfc8032Seed);
                environment.emplace("CI", "true");
                ChildOptions options{.workingDirectory = dir.path()};
                // Each run gets its own runtime folder, so no lock file is shared and the
                // conditional writes have to keep the releases apart.
                if (honoured) {
                    environment.emplace("TMPDIR", temporary.string());
                    const fs::path own = dir / ("runtime-" + std::to_string(build));
                    fs::create_directories(own);
                    fs::permissions(own, fs::perms::owner_all);
                    environment["XDG_RUNTIME_DIR"] = own.string();
                } else {
                    const fs::path home = dir / ("job-" + std::to_string(build));
                    fs::create_directories(home / "tmp");
                    jobTemporaries.push_back(home / "tmp");
                    environment["HOME"] = home.string();
                    environment["XDG_CONFIG_HOME"] = (home / ".config").string();
                    environment["TMPDIR"] = (home / "tmp").string();
                    // The endpoint set by destination() is replaced here, so the assignment is
                    // needed: emplace would keep the old value.
                    environment["TARVO_S3_ENDPOINT"] = spellings[job];
                    options.unsetEnvironment = {"XDG_RUNTIME_DIR"};
                }
                options.setEnvironment = environment;
                // Starts the release without waiting for it. Waiting happens in the loop below,
                // after the four are running, or they would not meet.
                runs.push_back(std::make_unique<BackgroundChild>(
                    std::vector<std::string>{(buildDir() / "bin" / "tarvo").string(), "release", app,
                                             "--format", "json", "--skip-notarization"},
                    options));
            }
            std::string outputs;
            for (auto& run : runs) {
                const auto result = run->wait(std::chrono::seconds(180));
                ASSERT_TRUE(result);
                EXPECT_EQ(result->exitCode, 0) << result->out << result->err;
                outputs += result->out + result->err;
            }
            std::ifstream in(objectFile("appcast.xml"));
            std::stringstream feed;
            feed << in.rdbuf();
            int items = 0;
            for (auto at = feed.str().find("<item>"); at != std::string::npos;
                 at = feed.str().find("<item>", at + 1))
                ++items;
            // After the loop, build is the next unused number. In the first round it is 12, and
            // the feed must hold the 5 items from 7 to 11; a smaller count means that one release
            // wrote over another's item.
            EXPECT_EQ(items, build - 7) << feed.str() << outputs;
            for (int released = 7; released < build; ++released)
                EXPECT_TRUE(keys().contains("Demo-1.2-" + std::to_string(released) + ".zip")) << released;
            // The list is filled only where each job has a temporary folder of its own, so this
            // checks nothing in the round with honoured conditions.
            for (const fs::path& own : jobTemporaries)
                EXPECT_TRUE(fs::is_empty(own)) << own;
        }
    }
}

TEST_P(ReleaseS3OnEachPeer, EightReleasesAtOnceOverASlowLinkAllEndUpInTheAppcast) {
    // Eight CI jobs on as many machines (no shared lock), each request 150 ms on its way: the
    // writers keep meeting, longer than a handful of quick tries lasts.
    ForwardingProxy slow(server->endpoint());
    // The wait applies to each request, so the time between reading the feed and writing it back
    // grows, and with it the chance that another writer comes between.
    slow.setDelay([](const RecordedRequest&) { return std::chrono::milliseconds(150); });
    std::vector<std::unique_ptr<BackgroundChild>> runs;
    for (int build = 8; build < 16; ++build) {
        const std::string app = "Demo" + std::to_string(build) + ".app";
        makeReleaseApp(dir, app, "Demo", "1.2", {}, std::to_string(build));
        auto environment = destination();
        // The program talks to the proxy, which passes the requests on to the server; the checks
        // at the end ask the server directly.
        environment["TARVO_S3_ENDPOINT"] = slow.baseUrl();
        environment.emplace("SPARKLE_PRIVATE_KEY", rfc8032Seed);
        environment.emplace("CI", "true");
        environment.emplace("TMPDIR", temporary.string());
        const fs::path own = dir / ("runtime-" + std::to_string(build));
        fs::create_directories(own);
        fs::permissions(own, fs::perms::owner_all);
        environment["XDG_RUNTIME_DIR"] = own.string();
        runs.push_back(std::make_unique<BackgroundChild>(
            std::vector<std::string>{(buildDir() / "bin" / "tarvo").string(), "release", app, "--format",
                                     "json", "--skip-notarization"},
            ChildOptions{.setEnvironment = environment, .workingDirectory = dir.path()}));
    }
    for (auto& run : runs) {
        const auto result = run->wait(std::chrono::seconds(180));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->exitCode, 0) << result->out << result->err;
    }
    // No release went ahead of the eight, so they also compete to create the feed. A missing feed
    // is read as empty text, and each of the checks below then fails with its build number.
    const std::string feed = server->object("appcast.xml").value_or("");
    for (int build = 8; build < 16; ++build) {
        EXPECT_THAT(feed, HasSubstr("Demo-1.2-" + std::to_string(build) + ".zip")) << build;
        EXPECT_TRUE(server->object("Demo-1.2-" + std::to_string(build) + ".zip")) << build;
    }
}

TEST_F(ReleaseS3, ADestinationThatIsAnotherAppsFeedIsRefusedHoweverSpelled) {
    // Sample publishes to the appcast at the root of the bucket that destination() names.
    S3Configuration sample = storedConfiguration();
    // Without the prefix, Sample's feed has the key appcast.xml, the one that destination() leads
    // to as well. The public address differs, so it is the place in the bucket that gives the
    // clash away.
    sample.pathPrefix = std::nullopt;
    sample.publicBaseURL = Url::constant("https://downloads.example.com/sample");
    // Sample is known from the stored settings alone and has released nothing, so the refusal
    // cannot depend on finding a feed in the bucket.
    storeApp(sample, "com.example.sample", "Sample");
    const std::string refusal = "The appcast appcast.xml in the bucket test-bucket is already the feed of "
                                "\"Sample\" (com.example.sample). Choose another bucket, path prefix or "
                                "appcast path for com.example.demo.";

    // The same destination given once through variables and once through options; both must end in
    // the same message.
    const std::vector<std::pair<std::map<std::string, std::string>, std::vector<std::string>>> sameFeed = {
        {destination(), {}},
        {{{"AWS_ACCESS_KEY_ID", S3Server::accessKeyId}, {"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey}},
         {"--s3-bucket", "test-bucket", "--s3-region", S3Server::region, "--s3-public-url", publicURL,
          "--s3-endpoint", server->endpoint()}},
    };
    for (const auto& [environment, arguments] : sameFeed) {
        auto refused = release(environment, arguments);
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        const auto error = nlohmann::json::parse(refused.out);
        EXPECT_EQ(error["code"], "invalid_argument");
        EXPECT_EQ(error["message"], refusal);
    }
    // The same feed spelled otherwise, or another object at Sample's public link.
    const std::string port = std::to_string(server->port());
    // The first five lead to the same object by another host spelling or by extra slashes. The
    // last one uses another bucket but Sample's public address, so both feeds would claim the same
    // link.
    const std::vector<std::map<std::string, std::string>> spelledOtherwise = {
        {{"TARVO_S3_ENDPOINT", "HTTP://127.0.0.1:" + port}},
        {{"TARVO_S3_ENDPOINT", "http://localhost:" + port}},
        {{"TARVO_S3_APPCAST_PATH", "/appcast.xml"}},
        {{"TARVO_S3_APPCAST_PATH", "//appcast.xml"}},
        {{"TARVO_S3_PATH_PREFIX", "/"}},
        {{"TARVO_S3_BUCKET", "other-bucket"},
         {"TARVO_S3_PUBLIC_URL", "https://downloads.example.com/sample"}},
    };
    for (const auto& spelling : spelledOtherwise) {
        auto environment = destination();
        for (const auto& [name, value] : spelling)
            environment[name] = value;
        auto refused = release(environment);
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        const auto error = nlohmann::json::parse(refused.out);
        EXPECT_EQ(error["code"], "invalid_argument");
        // A part of the message is enough here, because its beginning names the bucket and path as
        // they were given.
        EXPECT_THAT(error["message"].get<std::string>(),
                    HasSubstr("is already the feed of \"Sample\" (com.example.sample)"));
    }
    // Dot segments are refused before the feed is looked at: every link through them would
    // name another file.
    for (const auto& spelling : std::vector<std::map<std::string, std::string>>{
             {{"TARVO_S3_APPCAST_PATH", "./appcast.xml"}},
             {{"TARVO_S3_PATH_PREFIX", "x"}, {"TARVO_S3_APPCAST_PATH", "../appcast.xml"}}}) {
        auto environment = destination();
        for (const auto& [name, value] : spelling)
            environment[name] = value;
        auto refused = release(environment);
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        const auto error = nlohmann::json::parse(refused.out);
        EXPECT_EQ(error["code"], "invalid_argument");
        EXPECT_THAT(error["message"].get<std::string>(),
                    HasSubstr("The S3 appcast path must not hold \".\" or \"..\" segments"));
    }
    EXPECT_TRUE(keys().empty());

    // A stored destination that is another app's feed (stored before the check, or by hand).
    S3Configuration shared = sample;
    // Stored for com.example.demo itself, with the scheme and host spelled unlike Sample's. The
    // release below gives no destination and so falls back on this one.
    shared.endpoint = Url::parse("HTTP://localhost:" + port + "/");
    shared.publicBaseURL = Url::constant(publicURL);
    storeApp(shared);
    auto stored = release(
        {{"AWS_ACCESS_KEY_ID", S3Server::accessKeyId}, {"AWS_SECRET_ACCESS_KEY", S3Server::secretAccessKey}});
    EXPECT_EQ(stored.exitCode, 1) << stored.out << stored.err;
    EXPECT_EQ(nlohmann::json::parse(stored.out)["message"], refusal);
    EXPECT_TRUE(keys().empty());

    // The remedy that the message suggests: with a prefix of its own the feed is demo/appcast.xml,
    // another object than Sample's, and the release goes through.
    auto environment = destination();
    environment["TARVO_S3_PATH_PREFIX"] = "demo";
    auto own = release(environment);
    EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
    EXPECT_TRUE(keys().contains("demo/appcast.xml"));
}

TEST_F(ReleaseS3, AReleaseWaitingForAnotherWriterOfTheAppcastSaysSoAndEndsOnCtrlC) {
    // Another writer of this appcast (spelled otherwise) holds its lock until the test lets go.
    S3Configuration other = storedConfiguration();
    // Takes the prefix away, so that this writer means the same appcast.xml as destination(). The
    // host in capitals must still lead to the same lock.
    other.pathPrefix = std::nullopt;
    other.endpoint = Url::parse("http://LOCALHOST:" + std::to_string(server->port()) + "/");
    S3AppcastStorage holder(other, {S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)});
    // The mutex guards the two flags: holding tells the test that the writer has the lock, and
    // letGo tells the writer to finish.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool letGo = false;
    std::thread writer([&] {
        holder.updateAppcast({.apply =
                                  [&](const std::optional<std::string>& feed) {
                                      // The storage calls this with the current feed while it
                                      // holds the lock, so blocking here keeps the lock taken. The
                                      // wait gives the mutex up meanwhile, so the test can look at
                                      // holding and later set letGo.
                                      std::unique_lock lock(mutex);
                                      holding = true;
                                      changed.notify_all();
                                      changed.wait(lock, [&] { return letGo; });
                                      // Returns the feed as it was, or an empty one if there was
                                      // none: this writer is here for its lock and not for its
                                      // change.
                                      return feed.value_or("<rss/>");
                                  },
                              .holds = [](const std::string&) { return true; }});
    });
    {
        // The release must not start before the lock is taken, or it might get it first and finish
        // without waiting.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
    }
    auto environment = destination();
    environment.emplace("SPARKLE_PRIVATE_KEY", rfc8032Seed);
    environment.emplace("CI", "true");
    environment.emplace("TMPDIR", temporary.string());
    BackgroundChild run(
        {(buildDir() / "bin" / "tarvo").string(), "release", "Demo.zip", "--skip-notarization"},
        {.setEnvironment = environment, .workingDirectory = dir.path()});
    // The signal may be sent only once this line is out. Sent earlier, it would end the program
    // before it had reached the lock and prove nothing about waiting.
    const auto told = run.waitForLine("Waiting for another release or edit of this appcast to finish",
                                      std::chrono::seconds(120));
    EXPECT_TRUE(told);
    run.signal(SIGINT);
    const auto result = run.wait(std::chrono::seconds(30));
    // Has to be checked before the writer is let go, because that writer may then store an
    // appcast.xml of its own.
    EXPECT_FALSE(keys().contains("appcast.xml")) << "the waiting release wrote no feed";
    {
        // Sets the flag under the mutex, so that the writer cannot miss the change between its
        // check and its sleep. Without this the join below would not return.
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
    writer.join();
    // Asserted after the join, because a failed assertion leaves the function, and destroying a
    // thread that has not been joined ends the whole test program.
    ASSERT_TRUE(result) << "Ctrl-C ends a release that waits for the lock";
    // The process must have died of the signal itself and not have ended with an ordinary exit
    // code, so that a shell or script that started it can tell it was interrupted.
    EXPECT_EQ(result->signal, SIGINT) << result->out << result->err;
}
