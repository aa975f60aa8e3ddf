#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/ZipService.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>
#include <sodium.h>

using namespace tarvo;
using namespace tarvo::test;
namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// RFC 8032, 7.1, test 1.
const auto testOneSeed = fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const auto testOnePublicKey = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

ChildResult runTarvo(const std::vector<std::string>& arguments, const fs::path& workingDirectory) {
    std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(argv, {.workingDirectory = workingDirectory});
}

std::string signatureLine(const std::string& output) {
    const std::string label = "Signature: ";
    auto at = output.find(label);
    if (at == std::string::npos)
        return {};
    return output.substr(at + label.size(), output.find('\n', at) - at - label.size());
}

/// What `openssl pkeyutl -sign -rawin` makes of the file with the seed as the key, in Base64.
std::string opensslSignature(const TempDir& dir, const fs::path& file) {
    // An Ed25519 PKCS #8 key is a fixed 16-byte DER prefix and the 32-byte seed.
    auto der = fromHex("302e020100300506032b657004220420");
    der.insert(der.end(), testOneSeed.begin(), testOneSeed.end());
    const auto pem = dir.write("key.pem", "-----BEGIN PRIVATE KEY-----\n" + base64Encode(der) +
                                              "\n-----END PRIVATE KEY-----\n");
    const fs::path out = dir / "openssl.sig";
    auto run = runChild({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", pem.string(), "-in",
                         file.string(), "-out", out.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return base64Encode(readFile(out));
}

} // namespace

TEST(SignVerifyRoundTrip, TheStoredKeySignsLikeOpenSslInBothFormsAndVerifyChecksTheFile) {
    TempDir dir;
    fs::copy_file(ZipService::zip(makeApp(dir, "build/Example.app")), dir / "Example.zip");
    const std::string expected = opensslSignature(dir, dir / "Example.zip");
    ASSERT_EQ(expected.size(), 88u);

    std::vector<std::uint8_t> legacy(64);
    crypto_hash_sha512(legacy.data(), testOneSeed.data(), testOneSeed.size());
    legacy[0] &= 248;
    legacy[31] &= 127;
    legacy[31] |= 64;
    legacy.insert(legacy.end(), testOnePublicKey.begin(), testOnePublicKey.end());

    for (const auto& stored : {testOneSeed, legacy}) {
        SCOPED_TRACE(stored.size());
        MacKeyChainStore::shared().setSparklePrivateKey(SecretBytes(stored), testOnePublicKey,
                                                        "com.example.Example");
        auto signed_ = runTarvo({"sign", "Example.zip"}, dir.path());
        ASSERT_EQ(signed_.exitCode, 0) << signed_.out << signed_.err;
        EXPECT_THAT(signed_.out, HasSubstr("File: Example.zip\n"));
        EXPECT_EQ(signatureLine(signed_.out), expected);
    }

    const std::string publicKey = base64Encode(testOnePublicKey);
    auto valid = runTarvo({"verify", "Example.zip", expected, publicKey}, dir.path());
    EXPECT_EQ(valid.exitCode, 0) << valid.out;
    EXPECT_THAT(valid.out, HasSubstr("Signature is valid!"));

    std::string contents = readFile(dir / "Example.zip");
    contents[contents.size() / 2] ^= 0x01;
    dir.write("Example.zip", contents);
    auto invalid = runTarvo({"verify", "Example.zip", expected, publicKey}, dir.path());
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_THAT(invalid.out, HasSubstr("Signature is invalid!"));
}

TEST(SignVerifyRoundTrip, AStoredLegacyKeyWithAnotherPublicHalfIsRefusedAsReleaseRefusesIt) {
    TempDir dir;
    fs::copy_file(ZipService::zip(makeApp(dir, "build/Example.app")), dir / "Example.zip");
    std::vector<std::uint8_t> legacy(64);
    crypto_hash_sha512(legacy.data(), testOneSeed.data(), testOneSeed.size());
    legacy[0] &= 248;
    legacy[31] &= 127;
    legacy[31] |= 64;
    // RFC 8032's second test key: a valid point, but not this scalar's.
    const auto otherPublicKey = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    legacy.insert(legacy.end(), otherPublicKey.begin(), otherPublicKey.end());
    MacKeyChainStore::shared().setSparklePrivateKey(SecretBytes(legacy), otherPublicKey,
                                                    "com.example.Example");

    auto result = runTarvo({"sign", "Example.zip"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("Error: The update-signing key of com.example.Example does not belong "
                                      "to its public key " +
                                      base64Encode(otherPublicKey)));
    EXPECT_EQ(signatureLine(result.out), "") << "no signature that every installed copy rejects";
}

TEST(SignVerifyRoundTrip, AWrongExtensionEndsBeforeTheFileOrKeychainIsRead) {
    TempDir dir;
    // Nothing exists under that name: reading it would report another error.
    auto result = runTarvo({"sign", "Example.tar.gz"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Unsupported file type: gz. Use .dmg or .zip\n");
}

TEST(SignVerifyRoundTrip, WithoutAStoredKeyTheAppAndTheWayToStoreOneAreNamed) {
    TempDir dir;
    fs::copy_file(ZipService::zip(makeApp(dir, "build/Example.app")), dir / "Example.zip");
    auto result = runTarvo({"sign", "Example.zip"}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out,
                HasSubstr("Keychain error: No Sparkle signing key for com.example.Example is in the "
                          "keychain. `tarvo setup` stores one when it sets the app up;"));
    EXPECT_THAT(result.out, testing::Not(HasSubstr("\"ed25519\"")));
}
