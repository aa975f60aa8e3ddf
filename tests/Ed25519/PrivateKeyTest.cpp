/*
 * Pins down which bytes PrivateKey and PublicKey accept, how they give them back and compare, and
 * which lengths they refuse. Compile-time checks keep a private key from being printed or turned
 * into a string, while the tests run on freshly generated keys and random bytes. One test hands a
 * signature to the openssl command, so that tool has to be installed; the others compare the
 * classes with their own results and with libsodium's encoding.
 */
#include "Ed25519/PrivateKey.hpp"
#include "Ed25519/Ed25519Error.hpp"

#include "KeyBytes.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <ostream>
#include <unordered_set>

using namespace tarvo;
using tarvo::test::bytesOf;
using tarvo::test::fromHex;

namespace {

// True when writing a T to a stream compiles. It is used negated, so adding such an operator for
// PrivateKey, or a conversion that enables one, stops the build.
template <typename T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

// A secret must not turn into text by accident (logging, formatting).
static_assert(!Streamable<PrivateKey>);
// A type can be formattable by fmt without having a stream operator, so this route needs its own
// check.
static_assert(!fmt::is_formattable<PrivateKey>::value);
static_assert(!std::is_convertible_v<PrivateKey, std::string>);

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count > 0)
        randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

// The encoded length from libsodium counts the terminating zero, which the encoder writes into the
// string and pop_back removes. For 32 bytes the buffer is 45 characters and the result 44.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

} // namespace

TEST(PrivateKey, ModernAndLegacyFormsKeepTheirBytes) {
    const auto seed = randomBytes(32);
    const PrivateKey modern(seed);
    EXPECT_FALSE(modern.isLegacy());
    EXPECT_EQ(modern.rawRepresentation(), seed);
    EXPECT_EQ(modern.baseEncoding(), base64(seed));
    // 32 bytes are ten groups of three and two bytes over, which makes 44 characters ending in one
    // "=". The 96 bytes below divide evenly into 128 characters without padding.
    EXPECT_EQ(modern.baseEncoding().size(), 44u);
    EXPECT_EQ(modern.baseEncoding().back(), '=');
    EXPECT_EQ(modern.publicKey().baseEncoding().size(), 44u);

    const auto raw = randomBytes(96);
    const PrivateKey legacy(raw);
    EXPECT_TRUE(legacy.isLegacy());
    EXPECT_EQ(legacy.rawRepresentation(), raw);
    // The last 32 bytes come back as the public key even though they are random here: nothing
    // checks at construction that they belong to the private half.
    EXPECT_EQ(legacy.publicKey().rawRepresentation(), std::vector<std::uint8_t>(raw.begin() + 64, raw.end()));
    EXPECT_EQ(legacy.baseEncoding().size(), 128u);

    EXPECT_EQ(PrivateKey(modern.rawRepresentation()), modern);
    EXPECT_EQ(PrivateKey(legacy.rawRepresentation()), legacy);
    EXPECT_EQ(std::hash<PrivateKey>()(PrivateKey(seed)), std::hash<PrivateKey>()(modern));
    // A key made without arguments is newly generated, so two of them must differ.
    EXPECT_NE(PrivateKey(), PrivateKey());
}

TEST(PrivateKey, KeysOfTheTwoFormsFromOneSeedSignAlikeButNeverCompareEqual) {
    const PrivateKey modern;
    const PrivateKey legacy(
        test::legacyFromSeed(modern.rawRepresentation(), modern.publicKey().rawRepresentation()));

    // Equality depends on the stored form, not on what the key can do: public key and signatures
    // agree, yet the keys are unequal.
    EXPECT_NE(modern, legacy);
    EXPECT_EQ(modern.publicKey(), legacy.publicKey());
    const auto message = bytesOf("update");
    EXPECT_EQ(modern.signature(message), legacy.signature(message));
}

TEST(PrivateKey, RefusesOtherLengths) {
    // These are the empty input, near misses around both valid lengths, and 64, the size of
    // libsodium's own secret key, which is easily passed by mistake.
    for (std::size_t length : {0u, 33u, 64u, 95u, 97u}) {
        SCOPED_TRACE(length);
        const auto bytes = randomBytes(length);
        try {
            PrivateKey key(bytes);
            FAIL() << "accepted";
        } catch (const Ed25519Error& error) {
            EXPECT_EQ(error.kind(), Ed25519Error::Kind::invalidKeyLength);
            EXPECT_EQ(error.length(), length);
            EXPECT_EQ(std::string(error.what()),
                      "An update key is 32 bytes, or 96 in the older form; this one is " +
                          std::to_string(length) + ".");
        }
        // The same bad input gives an empty optional here where the constructor throws.
        EXPECT_FALSE(PrivateKey::fromRawValue(bytes).has_value());
    }
    EXPECT_TRUE(PrivateKey::fromRawValue(randomBytes(96)).has_value());
}

TEST(PublicKey, RefusesOtherLengthsAndMalformedSignatures) {
    EXPECT_THROW(PublicKey(randomBytes(31)), KeySizeError);
    EXPECT_THROW(PublicKey(randomBytes(33)), KeySizeError);

    const PrivateKey key;
    const auto empty = std::vector<std::uint8_t>{};
    auto signature = key.signature(empty);
    EXPECT_TRUE(key.publicKey().isValidSignature(signature, empty));
    // One byte short must be answered with false and not by reading past the end of the span.
    EXPECT_FALSE(key.publicKey().isValidSignature(std::span(signature).first(63), empty));
    EXPECT_FALSE(key.publicKey().isValidSignature(signature, bytesOf("x")));
    signature[40] ^= 1;
    EXPECT_FALSE(key.publicKey().isValidSignature(signature, empty));
}

TEST(PrivateKey, SignaturesVerifyWithOpenSsl) {
    test::TempDir dir;
    const PrivateKey key;
    // An Ed25519 SubjectPublicKeyInfo is a fixed 12-byte DER prefix and the 32 key bytes.
    auto der = fromHex("302a300506032b6570032100");
    const auto pk = key.publicKey().rawRepresentation();
    // Prefix and key make 44 bytes, or 60 base64 characters, which fits on a single PEM line.
    der.insert(der.end(), pk.begin(), pk.end());
    const auto pem =
        dir.write("key.pem", "-----BEGIN PUBLIC KEY-----\n" + base64(der) + "\n-----END PUBLIC KEY-----\n");

    std::string contents(200000, '\0');
    randombytes_buf(contents.data(), contents.size());
    const auto package = dir.write("Example.zip", contents);
    const auto signature = key.signatureOfFile(package);
    const auto sigFile = dir.write("signature", std::string(signature.begin(), signature.end()));

    // With -rawin openssl takes the file itself as the message, not as a digest made beforehand,
    // which is what plain Ed25519 signs.
    const auto verify = [&](const std::filesystem::path& file) {
        return test::runChild({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pem.string(), "-rawin",
                               "-in", file.string(), "-sigfile", sigFile.string()});
    };
    const auto good = verify(package);
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("Signature Verified Successfully"), std::string::npos);

    // The signature file stays as it was and one bit in the middle of the package changes, so the
    // refusal can only come from the contents.
    contents[100000] ^= 1;
    const auto tampered = verify(dir.write("Tampered.zip", contents));
    EXPECT_NE(tampered.exitCode, 0);
}

TEST(PrivateKey, SigningAMissingFileFails) {
    test::TempDir dir;
    EXPECT_THROW(PrivateKey().signatureOfFile(dir / "missing.zip"), Error);
}
