/*
 * Runs the built release command against small demo apps and checks which Sparkle signing key it
 * picks, when it refuses, and what it leaves in the keychain. A test may first plant a key where
 * Sparkle's tool keeps its own, then builds an app with or without a declared SUPublicEDKey, runs
 * the command, and reads the app's key back through appKey. The keychain is the state shared by
 * the test process and the command it starts, so each test counts on there being no key for
 * com.example.demo when it begins.
 */
#include "../TarvoCLI/ReleaseFixtures.hpp"
#include "KeyChain/KeychainError.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/Base64.hpp"
#include "Platform/SecretStore.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

// Compared as a whole with the JSON message and the end of stderr, so a change of wording in the
// command must be repeated here.
const std::string notFound =
    "No Sparkle signing key for com.example.demo. Provide --sparkle-private-key or set "
    "SPARKLE_PRIVATE_KEY (base64), or run `tarvo export sparkle-key -b com.example.demo` "
    "on a machine that has it.";

/// Puts a key where Sparkle's own key tool keeps it.
void storeToolKey(const std::vector<std::uint8_t>& key) {
    // The item holds the base64 text of the key as bytes, not the raw key.
    const std::string text = base64Encode(key);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(secItemAdd({{SecKey::itemClass, SecItemClass::genericPassword},
                          {SecKey::service, std::string("https://sparkle-project.org")},
                          {SecKey::account, std::string("ed25519")},
                          {SecKey::protocol, SecProtocol::ssh},
                          {SecKey::valueData, SecBytes(text.begin(), text.end())}}),
              errSecSuccess);
}

// Reads the app's own entry afresh on each call. A KeychainError becomes nullopt, so a test can
// check for absence without catching anything.
std::optional<std::vector<std::uint8_t>> appKey() {
    try {
        return MacKeyChainStore::shared().getSparklePrivateKey("com.example.demo").reveal();
    } catch (const KeychainError&) {
        return std::nullopt;
    }
}

class ReleaseSigningKey : public testing::Test {
protected:
    void SetUp() override { tools.install("xcrun", {{.whenArgs = {"stapler", "validate"}}}); }

    // Only the file name is passed and the command runs in dir, so the input must lie directly in
    // dir. A caller's environment replaces the default map, so it has to repeat CI to keep the run
    // non-interactive.
    ChildResult release(const fs::path& input,
                        std::map<std::string, std::string> environment = {{"CI", "true"}}) {
        return runRelease({input.filename().string(), "-o", "dist", "--format", "json"}, dir.path(),
                          environment);
    }

    TempDir dir;
    StandIns tools;
    // The private half of rfc8032PublicKeyBase64; otherSeed is a valid 32-byte seed that does not
    // belong to that public key.
    std::vector<std::uint8_t> rfcSeed = base64Decode(rfc8032Seed);
    std::vector<std::uint8_t> otherSeed = std::vector<std::uint8_t>(32, 0x42);
};

} // namespace

TEST_F(ReleaseSigningKey, WithoutAnyKeyANonInteractiveRunFails) {
    const auto app = makeReleaseApp(dir, "Demo.app");
    const auto result = release(app);
    EXPECT_EQ(result.exitCode, 1);
    const auto error = nlohmann::json::parse(result.out);
    EXPECT_EQ(error["code"], "signing_key_not_found");
    EXPECT_EQ(error["message"], notFound);
    // Searching from the end skips earlier stderr output and requires this error to be the last
    // thing printed.
    EXPECT_EQ(result.err.substr(result.err.rfind("Error: ")), "Error: " + notFound + "\n");
    EXPECT_FALSE(appKey());
}

TEST_F(ReleaseSigningKey, SparkleToolsKeyIsAdoptedOnlyWhenTheAppDeclaresNoOtherKey) {
    storeToolKey(otherSeed);
    const auto declaring =
        makeReleaseApp(dir, "Declaring.app", "Demo", "1.2", {{"SUPublicEDKey", rfc8032PublicKeyBase64}});
    // The refusal has to come first: once the plain app has adopted the key, it would be stored
    // under the bundle identifier both apps share.
    const auto refused = release(declaring);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(refused.out)["code"], "signing_key_not_found");
    EXPECT_FALSE(appKey());

    // The same shared key for an app that declares none is used and kept as the app's own.
    const auto plain = makeReleaseApp(dir, "Demo.app");
    const auto adopted = release(plain);
    ASSERT_EQ(adopted.exitCode, 0) << adopted.out << adopted.err;
    // An empty optional compares unequal to a vector, so a missing key fails here without being
    // dereferenced.
    EXPECT_EQ(appKey(), otherSeed);
}

TEST_F(ReleaseSigningKey, ALegacySharedKeyWhoseHalvesDoNotBelongTogetherIsNotAdopted) {
    // 96 bytes are 64 of expanded private key followed by 32 of public key.
    std::vector<std::uint8_t> legacy(96, 0x11); // an expanded key and a public key of another
    storeToolKey(legacy);
    const auto app = makeReleaseApp(dir, "Demo.app");
    const auto result = release(app);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(result.out)["code"], "signing_key_not_found");
    EXPECT_FALSE(appKey());
}

TEST_F(ReleaseSigningKey, SparkleToolsKeyMatchingTheDeclaredKeyIsAdopted) {
    storeToolKey(rfcSeed);
    const auto app =
        makeReleaseApp(dir, "Demo.app", "Demo", "1.2", {{"SUPublicEDKey", rfc8032PublicKeyBase64}});
    const auto result = release(app);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(appKey(), rfcSeed);
}

TEST_F(ReleaseSigningKey, AGivenKeyThatDiffersFromTheDeclaredOneIsUsedWithAWarning) {
    const auto app =
        makeReleaseApp(dir, "Demo.app", "Demo", "1.2", {{"SUPublicEDKey", rfc8032PublicKeyBase64}});
    // The key arrives through the environment, and nothing is planted in the keychain beforehand.
    const auto result = release(app, {{"CI", "true"}, {"SPARKLE_PRIVATE_KEY", base64Encode(otherSeed)}});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr("does not match the SUPublicEDKey"));
    // Parsing all of stdout also shows that the warning went to stderr and left the JSON intact.
    EXPECT_EQ(nlohmann::json::parse(result.out)["format"], "zip");
    EXPECT_FALSE(appKey()); // a given key is never stored
}

TEST_F(ReleaseSigningKey, AnInteractiveRunOffersANewKeyUnlessTheAppDeclaresOne) {
    const auto app = makeReleaseApp(dir, "Demo.app");
    const std::string tarvo = (buildDir() / "bin" / "tarvo").string();
    {
        // A pseudo-terminal lets the command ask its question, which the CI runs above never do.
        // Declining stores nothing, so the second block starts from the same state and is asked
        // again.
        PseudoTerminalChild declined({tarvo, "release", "Demo.app", "-o", "dist"},
                                     {.setEnvironment = {{"TERM", "dumb"}}, .workingDirectory = dir.path()});
        ASSERT_TRUE(declined.waitFor("Would you like me to generate one for you?", std::chrono::seconds(30)))
            << declined.screen();
        declined.type("n\n");
        EXPECT_EQ(declined.wait(std::chrono::seconds(60)), 1);
        EXPECT_THAT(declined.screen(), HasSubstr("Key error: The keychain request was canceled."));
        EXPECT_FALSE(appKey());
    }
    {
        PseudoTerminalChild accepted({tarvo, "release", "Demo.app", "-o", "dist"},
                                     {.setEnvironment = {{"TERM", "dumb"}}, .workingDirectory = dir.path()});
        ASSERT_TRUE(accepted.waitFor("Would you like me to generate one for you?", std::chrono::seconds(30)))
            << accepted.screen();
        accepted.type("y\n");
        EXPECT_EQ(accepted.wait(std::chrono::seconds(60)), 0) << accepted.screen();
        EXPECT_TRUE(fs::is_regular_file(dir / "dist/Demo-1.2.zip"));
        // Stops the test before the dereference below if no key was stored.
        ASSERT_TRUE(appKey());
        EXPECT_EQ(appKey()->size(), 32u);
    }
    // Without this the key just generated would be found, and the last run would not reach the
    // missing-key case.
    MacKeyChainStore::shared().deleteSparklePrivateKey("com.example.demo");
    makeReleaseApp(dir, "Declaring.app", "Demo", "1.2", {{"SUPublicEDKey", rfc8032PublicKeyBase64}});
    PseudoTerminalChild declaring({tarvo, "release", "Declaring.app", "-o", "dist"},
                                  {.setEnvironment = {{"TERM", "dumb"}}, .workingDirectory = dir.path()});
    // Nothing is typed here, so the command must end by itself; a prompt would leave it waiting
    // for an answer.
    EXPECT_EQ(declaring.wait(std::chrono::seconds(60)), 1);
    EXPECT_THAT(declaring.screen(), Not(HasSubstr("generate")));
    EXPECT_THAT(declaring.screen(), HasSubstr("No Sparkle signing key for com.example.demo."));
}
