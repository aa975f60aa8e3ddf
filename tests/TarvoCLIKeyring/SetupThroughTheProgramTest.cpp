#include "../TarvoCLI/ReleaseFixtures.hpp"
#include "Ed25519/PrivateKey.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "support/ChildProcess.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string tarvoPath() { return (buildDir() / "bin" / "tarvo").string(); }

/// What `secret-tool search --all service SERVICE` prints on standard output.
std::string secretItems(const std::string& service) {
    return runChild({"secret-tool", "search", "--all", "service", service}).out;
}

/// A self-hosted setup of Example.app that asks nothing.
std::vector<std::string> scriptedSetup() {
    return {tarvoPath(),
            "setup",
            "Example.app",
            "--hosting",
            "s3",
            "--s3-bucket",
            "releases-bucket",
            "--s3-region",
            "us-east-1",
            "--s3-public-url",
            "https://cdn.test",
            "--s3-path-prefix",
            "releases",
            "--s3-access-key-id",
            "K",
            "--s3-secret-access-key",
            "S",
            "--generate-sparkle-key"};
}

} // namespace

TEST(SetupThroughTheProgram, SelfHostedSetupInAScriptStoresBothItemsAndRunsOnce) {
    TempDir dir;
    makeApp(dir, "Example.app");
    const std::vector<std::string> argv = scriptedSetup();
    auto first = runChild(argv, {.workingDirectory = dir.path()});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_THAT(first.out, testing::ContainsRegex("SUFeedURL +https://cdn.test/releases/appcast.xml"));

    EXPECT_THAT(secretItems("tarvo.sparkle.com.example.Example"),
                HasSubstr("label = Private key for signing Sparkle updates (com.example.Example)"));
    EXPECT_THAT(secretItems("tarvo.s3.com.example.Example"),
                HasSubstr("label = AWS credentials for com.example.Example"));
    const auto key = MacKeyChainStore::shared().getSparklePrivateKey("com.example.Example");
    EXPECT_EQ(key.reveal().size(), 32u);

    auto second = runChild(argv, {.workingDirectory = dir.path()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.out, HasSubstr("App \"Example\" is already set up (S3-hosted)."));
    EXPECT_EQ(MacKeyChainStore::shared().getSparklePrivateKey("com.example.Example").reveal(), key.reveal());
}

TEST(SetupThroughTheProgram, AtATerminalTheSecretAccessKeyIsNeverShown) {
    TempDir dir;
    const fs::path app = makeApp(dir, "Example.app");
    // Each answer is typed once its question shows, as a person would.
    using namespace std::chrono_literals;
    PseudoTerminalChild session({tarvoPath(), "setup", app.string(), "--hosting", "s3", "--s3-bucket", "b",
                                 "--s3-region", "us-east-1", "--s3-public-url", "https://cdn.test",
                                 "--generate-sparkle-key"},
                                {.setEnvironment = {{"TERM", "dumb"}}});
    ASSERT_TRUE(session.waitFor("Custom S3 endpoint URL", 30s)) << session.screen();
    session.type("\n");
    ASSERT_TRUE(session.waitFor("Path prefix for uploaded files", 30s)) << session.screen();
    session.type("\n");
    ASSERT_TRUE(session.waitFor("What is your S3 access key ID?", 30s)) << session.screen();
    session.type("visible-key-id\n");
    ASSERT_TRUE(session.waitFor("What is your S3 secret access key?", 30s)) << session.screen();
    session.type("hidden-secret-value\n");
    const std::optional<int> status = session.wait(30s);

    EXPECT_EQ(status, 0) << session.screen();
    EXPECT_THAT(session.screen(), HasSubstr("visible-key-id"));
    EXPECT_THAT(session.screen(), Not(HasSubstr("hidden-secret-value")));
    EXPECT_THAT(session.screen(), HasSubstr("Setup complete!"));
    EXPECT_EQ(MacKeyChainStore::shared().getS3Credentials("com.example.Example").secretAccessKey.reveal(),
              "hidden-secret-value");
}

TEST(SetupThroughTheProgram, AnAppcastThatAnotherAppPublishesToIsRefusedByName) {
    TempDir dir;
    makeApp(dir, "Example.app");
    makeReleaseApp(dir, "Demo.app"); // com.example.demo
    auto setup = [&](const std::string& app, std::vector<std::string> storage) {
        std::vector<std::string> argv = {tarvoPath(), "setup",
                                         app,         "--hosting",
                                         "s3",        "--s3-bucket",
                                         "releases",  "--s3-access-key-id",
                                         "K",         "--s3-secret-access-key",
                                         "S",         "--generate-sparkle-key"};
        argv.insert(argv.end(), storage.begin(), storage.end());
        return runChild(argv, {.workingDirectory = dir.path()});
    };
    auto first = setup("Example.app", {"--s3-region", "us-east-1", "--s3-public-url", "https://cdn.test",
                                       "--s3-endpoint", "https://s3.test"});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

    // Another region or public address does not make it another object: the bucket, the endpoint
    // and the object key decide.
    const std::vector<std::vector<std::string>> sameFeed = {
        {"--s3-region", "us-east-1", "--s3-public-url", "https://cdn.test", "--s3-endpoint",
         "https://s3.test"},
        {"--s3-region", "eu-west-1", "--s3-public-url", "https://other-cdn.test", "--s3-endpoint",
         "https://s3.test/", "--s3-appcast-path", "appcast.xml"},
    };
    for (const auto& storage : sameFeed) {
        auto refused = setup("Demo.app", storage);
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        EXPECT_THAT(refused.out,
                    HasSubstr("The appcast appcast.xml in the bucket releases is already the feed "
                              "of \"Example\" (com.example.Example). Choose another bucket, path "
                              "prefix or appcast path for com.example.demo.\n"));
        EXPECT_THAT(refused.out, Not(HasSubstr("Sparkle Public Key")));
    }
    EXPECT_EQ(secretItems("tarvo.s3.com.example.demo"), "") << "nothing is stored for a refused setup";
    EXPECT_EQ(secretItems("tarvo.sparkle.com.example.demo"), "");

    auto own = setup("Demo.app", {"--s3-region", "us-east-1", "--s3-public-url", "https://cdn.test",
                                  "--s3-endpoint", "https://s3.test", "--s3-path-prefix", "demo"});
    EXPECT_EQ(own.exitCode, 0) << own.out;
    EXPECT_THAT(own.out, testing::ContainsRegex("SUFeedURL +https://cdn.test/demo/appcast.xml"));
}

TEST(SetupThroughTheProgram, OfTwoSetupsOfOneAppAtOnceOneIsRefusedAndTheKeychainKeepsTheStoredAppsKey) {
    TempDir dir;
    makeApp(dir, "Example.app");
    const std::vector<std::string> argv = scriptedSetup();
    const std::string refusal = "App \"Example\" is already set up (S3-hosted).";
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round starts with nothing stored for the app.
        CommandEnvironment::defaultSettings()->deleteValue(LocalAppRepository::storageKey);
        MacKeyChainStore::shared().deleteSparklePrivateKey("com.example.Example");
        MacKeyChainStore::shared().deleteS3Credentials("com.example.Example");
        const ChildOptions options{.workingDirectory = dir.path()};
        BackgroundChild first(argv, options);
        BackgroundChild second(argv, options);
        std::vector<ChildResult> results;
        for (BackgroundChild* child : {&first, &second}) {
            auto result = child->wait(std::chrono::seconds(120));
            ASSERT_TRUE(result);
            results.push_back(*result);
        }
        const bool firstWon = results[0].exitCode == 0;
        const ChildResult& won = results[firstWon ? 0 : 1];
        const ChildResult& refused = results[firstWon ? 1 : 0];
        ASSERT_EQ(won.exitCode, 0) << won.out << won.err;
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        EXPECT_THAT(refused.out, HasSubstr(refusal));
        EXPECT_THAT(refused.out, Not(HasSubstr("Setup complete")));
        EXPECT_THAT(refused.out, Not(HasSubstr("Sparkle Public Key")));

        // The one stored app names the key whose private half the keychain holds.
        const std::vector<LocalApp> stored =
            LocalAppRepository(CommandEnvironment::defaultSettings(), nullptr).listStored();
        ASSERT_EQ(stored.size(), 1u);
        const PrivateKey kept(
            MacKeyChainStore::shared().getSparklePrivateKey("com.example.Example").reveal());
        EXPECT_EQ(stored[0].edDSAPublicKey, kept.publicKey().baseEncoding());
        EXPECT_THAT(won.out, HasSubstr(kept.publicKey().baseEncoding()));
    }
}
