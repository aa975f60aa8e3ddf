/*
 * Runs the `sign` and `verify` commands through a CommandRunner and checks their exit status and
 * printed text. The signing tests put a key in an in-memory keychain, build a package in a
 * temporary folder, and check the printed signature with the public half of the same key instead
 * of a fixed string. The verifying tests set up no keychain, because file, signature and public
 * key all travel as arguments. Status 0 means success, 1 a refusal or failure, and 64 wrong usage.
 */
#include "CommandRunner.hpp"
#include "MemoryKeyChain.hpp"

#include "Ed25519/PrivateKey.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

struct SignFixture : testing::Test {
    TempDir dir;
    CommandRunner runner;
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    PrivateKey key;

    SignFixture() {
        // The lambda reads the member `keyChain` at each call, so a test may replace the pointer
        // after construction and the next run sees the new keychain.
        runner.environment.openKeyChain = [this] { return keyChain; };
        // Keys are looked up by bundle identifier, so this must be the one the example app
        // carries.
        keyChain->appKeys["com.example.Example"] = SecretBytes(key.rawRepresentation());
    }

    /// A ZIP package of the example app, copied to `name` in the test's folder.
    fs::path zipPackage(const std::string& name) {
        // The copy lets a test choose the name and the spelling of the extension. `copy_file`
        // throws when the target exists, so a name can be used once per test.
        const fs::path made = ZipService::zip(makeApp(dir, "build/Example.app"));
        fs::copy_file(made, dir / name);
        return dir / name;
    }

    // Returns the rest of the line after the label, or an empty string without one. The colon and
    // blank in the label keep the heading "Signature Details" from matching.
    static std::string signatureIn(const std::string& output) {
        const std::string label = "Signature: ";
        auto at = output.find(label);
        if (at == std::string::npos)
            return {};
        // The label has 11 characters: with the label at 10 and the line feed at 109, the length
        // is 109 - 10 - 11 = 88. Without a line feed the count is huge and `substr` stops at the
        // end of the text.
        return output.substr(at + label.size(), output.find('\n', at) - at - label.size());
    }
};

TEST_F(SignFixture, SignsAZipPackageAndPrintsTheDetails) {
    // The mixed-case extension must be accepted, and the details must print the name as it was
    // given.
    const fs::path package = zipPackage("Example-1.2.Zip");
    auto result = runner.run({"sign", package.string()});
    ASSERT_EQ(result.status, 0) << result.out;

    const std::string signature = signatureIn(result.out);
    // An Ed25519 signature has 64 bytes, which Base64 writes as 22 groups of 4 characters.
    EXPECT_EQ(signature.size(), 88u);
    EXPECT_TRUE(key.publicKey().isValidSignatureOfFile(base64Decode(signature), package));
    EXPECT_THAT(result.out, HasSubstr("Extracted bundle info\n"));
    EXPECT_THAT(result.out, HasSubstr("Archive signed\n"));
    EXPECT_THAT(result.out, HasSubstr("\n\nSignature Details\n\nApp: Example (com.example.Example)\n"
                                      "Version: 1.2 (42)\nFile: Example-1.2.Zip\nSignature: " +
                                      signature + "\n\n"));
}

TEST_F(SignFixture, ReadsTheAppOfADiskImage) {
    makeApp(dir, "Volume/Example.app");
    const fs::path image = dir.write("Example.DMG", "disk image bytes");
    StandIns tools;
    // The image holds plain text, so the app's details have to come from the Volume folder.
    installAttachingHdiutil(tools, dir / "Volume");

    auto result = runner.run({"sign", image.string()});
    ASSERT_EQ(result.status, 0) << result.out;
    // The signature covers the bytes of the image itself, not the app found on its volume.
    EXPECT_TRUE(key.publicKey().isValidSignatureOfFile(base64Decode(signatureIn(result.out)), image));
    // The last call must be the detach, or the volume would stay attached after the run.
    EXPECT_EQ(tools.calls("hdiutil").back().argv.at(0), "detach");
}

TEST_F(SignFixture, RefusesOtherTypesBeforeReadingAnything) {
    // Just the part after the last dot counts, so "App.tar.gz" is of type "gz". A name without a
    // dot and one ending in a dot both give an empty type.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"App.tar.gz", "gz"}, {"App", ""}, {"App.", ""}, {"notes.txt", "txt"}};
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        dir.write(name, "bytes");
        auto result = runner.run({"sign", (dir / name).string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Unsupported file type: " + type + ". Use .dmg or .zip\n");
    }
    // The count covers all four runs: the type is refused before the keychain is touched.
    EXPECT_EQ(keyChain->reads, 0);
}

TEST_F(SignFixture, KeyFailuresAreReportedAfterTheBundleWasRead) {
    const fs::path package = zipPackage("Example.zip");
    struct Case {
        const char* name;
        std::function<void(MemoryKeyChain&)> arrange;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no key stored", [](MemoryKeyChain& k) { k.appKeys.clear(); },
         "Keychain error: No Sparkle signing key for com.example.Example is in the keychain. `tarvo setup` "
         "stores one"},
        {"keychain locked", [](MemoryKeyChain& k) { k.readFailure = KeychainError::interactionNotAllowed(); },
         std::string("Keychain error: ") + KeychainError::interactionNotAllowed().what()},
        {"key of 40 bytes",
         [](MemoryKeyChain& k) {
             // Ed25519 private keys have 32 bytes as a seed or 64 in expanded form; 40 fits
             // neither. The keychain read itself succeeds, hence "Error: " and not "Keychain
             // error: ".
             k.appKeys["com.example.Example"] = SecretBytes(std::vector<std::uint8_t>(40));
         },
         "Error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new keychain for each case keeps cleared keys or a read failure from carrying over
        // into the next one.
        keyChain = std::make_shared<MemoryKeyChain>();
        keyChain->appKeys["com.example.Example"] = SecretBytes(key.rawRepresentation());
        c.arrange(*keyChain);
        auto result = runner.run({"sign", package.string()});
        EXPECT_EQ(result.status, 1);
        // The failure follows directly on the bundle step, since the identifier read there names
        // the key to look up.
        EXPECT_THAT(result.out, HasSubstr("Extracted bundle info\n" + c.line));
        EXPECT_THAT(result.out, Not(HasSubstr("Signature")));
    }
}

TEST_F(SignFixture, AnArchiveWithoutAnAppFailsToExtract) {
    // The extension passes the type check, so the failure comes from the content.
    const fs::path empty = dir.write("Empty.zip", "not a zip archive");
    auto result = runner.run({"sign", empty.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to extract bundle info\nError: "));
    EXPECT_EQ(keyChain->reads, 0);
}

// Members are initialized in the order of declaration: `file` needs `dir`, and `signature` and
// `publicKey` need `key`, so those must stay first.
struct VerifyFixture : testing::Test {
    TempDir dir;
    CommandRunner runner;
    PrivateKey key;
    fs::path file = dir.write("notes.txt", "any file at all");
    // These bytes spell the content of `file`; change both together, or the valid case fails.
    std::string signature = base64Encode(key.signature(std::vector<std::uint8_t>{
        'a', 'n', 'y', ' ', 'f', 'i', 'l', 'e', ' ', 'a', 't', ' ', 'a', 'l', 'l'}));
    std::string publicKey = key.publicKey().baseEncoding();

    std::string header(const std::string& path, const std::string& sig, const std::string& pk) const {
        return "\nSignature Verification\n\nFile: " + path + "\nSignature: " + sig + "\nPublic Key: " + pk +
               "\n\n";
    }
};

TEST_F(VerifyFixture, AValidSignatureOfAnyFileEndsWithStatus0) {
    auto result = runner.run({"verify", file.string(), signature, publicKey});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, testing::StartsWith(header(file.string(), signature, publicKey)));
    EXPECT_THAT(result.out, testing::EndsWith("Signature is valid!\n"));
}

TEST_F(VerifyFixture, EveryOtherOutcomeEndsWithStatus1AfterTheHeader) {
    // One byte short of 64: it decodes well, so the verdict is "invalid" and not an error. The key
    // of 33 bytes, one too many, is an error instead.
    const std::string shortSignature = base64Encode(std::vector<std::uint8_t>(63, 7));
    const std::string longKey = base64Encode(std::vector<std::uint8_t>(33, 7));
    const std::string otherKey = PrivateKey().publicKey().baseEncoding();
    struct Case {
        std::string path, signature, publicKey, last;
    };
    const std::vector<Case> cases = {
        {file.string(), signature, otherKey, "Signature is invalid!"},
        {file.string(), shortSignature, publicKey, "Signature is invalid!"},
        {file.string(), signature, longKey, "An error occurred: "},
        {(dir / "missing.dmg").string(), signature, publicKey, "An error occurred: The file "},
        {file.string(), signature + "\n", publicKey, "An error occurred: The text is not valid Base64"},
        {file.string(), signature, "not*base64", "An error occurred: The text is not valid Base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature + " " + c.publicKey + " " + c.path);
        auto result = runner.run({"verify", c.path, c.signature, c.publicKey});
        EXPECT_EQ(result.status, 1);
        // The header prints the signature without its trailing line feed, while decoding still
        // sees that character and fails.
        EXPECT_THAT(result.out,
                    testing::StartsWith(header(
                        c.path, c.signature == signature + "\n" ? signature : c.signature, c.publicKey)));
        EXPECT_THAT(result.out, HasSubstr(c.last));
        // This text would also match the end of "invalid!", so neither verdict may be followed by
        // an empty line.
        EXPECT_THAT(result.out, Not(HasSubstr("valid!\n\n")));
    }
}

TEST_F(VerifyFixture, MissingArgumentsAreAUsageError) {
    EXPECT_EQ(runner.run({"verify", file.string(), signature}).status, 64);
    EXPECT_EQ(runner.run({"sign"}).status, 64);
}

} // namespace
} // namespace tarvo::test
