/*
 * Checks Ed25519 signing with the 32-byte and 96-byte key forms, from memory and from files,
 * against published vectors, libsodium and each other. The 96-byte keys come from legacyFromSeed,
 * so a pair built from one seed must give identical signatures, while a key given someone else's
 * public half must sign but fail to verify. The streamed verifier is held to libsodium's verdict
 * on good and altered signatures. File tests write their input to a temporary folder first, then
 * compare the file result with the in-memory one.
 */
#include "Ed25519/ExpandedKeySigner.hpp"
#include "Ed25519/PrivateKey.hpp"
#include "Platform/Error.hpp"

#include "KeyBytes.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace tarvo;
using tarvo::test::fromHex;
using tarvo::test::legacyFromSeed;

namespace {

struct Vector {
    std::string name;
    std::vector<std::uint8_t> seed, publicKey, message, signature;
};

// Fields are split on whitespace, so an empty message is written as "-" to keep the signature in
// the fifth place. A file that cannot be opened gives an empty list, not an error, so the caller
// has to check the count.
std::vector<Vector> rfcVectors() {
    std::ifstream in(test::fixturesDir() / "Ed25519" / "rfc8032-7.1-vectors.txt");
    std::vector<Vector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, seed, publicKey, message, signature;
        fields >> name >> seed >> publicKey >> message >> signature;
        vectors.push_back({name, fromHex(seed), fromHex(publicKey),
                           message == "-" ? std::vector<std::uint8_t>{} : fromHex(message),
                           fromHex(signature)});
    }
    return vectors;
}

// The string is built from iterators, so zero bytes inside the data do not cut it short.
std::filesystem::path writeBytes(const test::TempDir& dir, const std::string& name,
                                 const std::vector<std::uint8_t>& bytes) {
    return dir.write(name, std::string(bytes.begin(), bytes.end()));
}

} // namespace

TEST(ExpandedKeySigner, Rfc8032VectorsThroughBothKeyFormsInMemoryAndStreamed) {
    const auto vectors = rfcVectors();
    // Without this count a missing fixture file would leave the loop with nothing to do and the
    // test would pass.
    ASSERT_EQ(vectors.size(), 5u);
    test::TempDir dir;
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        const PrivateKey modern(v.seed);
        const PrivateKey legacy(legacyFromSeed(v.seed, v.publicKey));
        ASSERT_TRUE(legacy.isLegacy());
        EXPECT_EQ(modern.publicKey().rawRepresentation(), v.publicKey);
        EXPECT_TRUE(legacy.publicKeyMatches());

        // An empty message becomes an empty file, which takes the streamed path through a message
        // with no data at all.
        const auto file = writeBytes(dir, v.name, v.message);
        EXPECT_EQ(modern.signature(v.message), v.signature);
        EXPECT_EQ(legacy.signature(v.message), v.signature);
        EXPECT_EQ(modern.signatureOfFile(file), v.signature);
        EXPECT_EQ(legacy.signatureOfFile(file), v.signature);
    }
}

TEST(ExpandedKeySigner, EveryLengthAcrossHashBlockBoundariesMatchesOneShotSigning) {
    // 0 to 300 bytes puts the end of both hash passes (32 + n and 64 + n bytes) on every
    // position of a 128-byte block and of its length field.
    std::vector<std::uint8_t> seed(32), publicKey(32), secret(64);
    // The seed is fixed, running 3, 10, 17 up to 220, so a failure at some length can be repeated.
    for (std::size_t i = 0; i < seed.size(); ++i)
        seed[i] = static_cast<std::uint8_t>(i * 7 + 3);
    crypto_sign_seed_keypair(publicKey.data(), secret.data(), seed.data());
    const auto expanded = legacyFromSeed(seed, publicKey);

    std::vector<std::uint8_t> message;
    // The message gains one byte at the end of each round, so its size equals length when the
    // signatures are compared.
    for (std::size_t length = 0; length <= 300; ++length) {
        std::uint8_t ours[64], reference[64];
        // The two signers take different private forms of the same seed: ours gets the hashed and
        // clamped bytes, libsodium its own 64-byte secret key.
        ed25519_sign(ours, message.data(), message.size(), publicKey.data(), expanded.data());
        crypto_sign_detached(reference, nullptr, message.data(), message.size(), secret.data());
        ASSERT_EQ(0, std::memcmp(ours, reference, 64)) << "length " << length;
        ASSERT_EQ(0, crypto_sign_verify_detached(ours, message.data(), message.size(), publicKey.data()));
        message.push_back(static_cast<std::uint8_t>(length * 31 + 1));
    }
}

TEST(ExpandedKeySigner, StreamedFileLargerThanOneReadPieceSignsLikeMemory) {
    test::TempDir dir;
    // This is 3145745 bytes. The odd length means that reading in pieces of any even size leaves a
    // shorter last piece.
    std::vector<std::uint8_t> contents(3 * (1 << 20) + 17);
    randombytes_buf(contents.data(), contents.size());
    const auto file = writeBytes(dir, "package.zip", contents);
    const PrivateKey key;
    // Both forms share one seed, so the modern key's in-memory signature serves as the reference
    // for either streamed result.
    const PrivateKey legacy(legacyFromSeed(key.rawRepresentation(), key.publicKey().rawRepresentation()));
    EXPECT_EQ(key.signatureOfFile(file), key.signature(contents));
    EXPECT_EQ(legacy.signatureOfFile(file), key.signature(contents));
}

TEST(ExpandedKeySigner, ForeignPublicHalfStillSignsDeterministicallyButDoesNotVerify) {
    const PrivateKey owner, stranger;
    // The owner's scalar is joined to the stranger's public key. The public half enters the hash
    // that S depends on, so the result fits neither key: the stranger's has another scalar, and
    // the owner's leads the verifier to another hash.
    auto raw = legacyFromSeed(owner.rawRepresentation(), stranger.publicKey().rawRepresentation());
    const PrivateKey mismatched(raw);
    const auto message = test::bytesOf("Example 1.2 (42)");

    EXPECT_FALSE(mismatched.publicKeyMatches());
    EXPECT_EQ(mismatched.publicKey(), stranger.publicKey());
    const auto signature = mismatched.signature(message);
    ASSERT_EQ(signature.size(), 64u);
    // Ed25519 derives its nonce from key and message, so signing again must give the same bytes
    // even for a mismatched key.
    EXPECT_EQ(mismatched.signature(message), signature);
    EXPECT_FALSE(mismatched.publicKey().isValidSignature(signature, message));
    EXPECT_FALSE(owner.publicKey().isValidSignature(signature, message));
}

TEST(ExpandedKeySigner, FileSignaturesAreCheckedAgainstThePublicHalfAsTheyAreMade) {
    test::TempDir dir;
    std::vector<std::uint8_t> contents(200000);
    randombytes_buf(contents.data(), contents.size());
    const auto file = writeBytes(dir, "package.dmg", contents);
    const PrivateKey owner, stranger;
    struct Case {
        std::string name;
        PrivateKey key;
        bool verifies;
    };
    // The range-for keeps this temporary vector alive for the whole loop, so the reference stays
    // valid.
    for (const Case& c : std::vector<Case>{
             {"modern", owner, true},
             {"legacy",
              PrivateKey(legacyFromSeed(owner.rawRepresentation(), owner.publicKey().rawRepresentation())),
              true},
             {"legacy with a foreign public half",
              PrivateKey(legacyFromSeed(owner.rawRepresentation(), stranger.publicKey().rawRepresentation())),
              false},
         }) {
        SCOPED_TRACE(c.name);
        const auto checked = c.key.checkedSignatureOfFile(file);
        // A failed check is reported through the flag and the signature is still returned, the
        // same bytes as from the unchecked call.
        EXPECT_EQ(checked.bytes, c.key.signatureOfFile(file));
        EXPECT_EQ(checked.verifies, c.verifies);
        // Verifying separately from memory shows that the flag tells the truth, and not just that
        // it has the expected value.
        EXPECT_EQ(c.key.publicKey().isValidSignature(checked.bytes, contents), c.verifies);
    }
}

namespace {

/// Adds the group order L to a canonical S: the same point, but an encoding verifiers refuse.
void addGroupOrder(std::uint8_t s[32]) {
    // Lowest byte first, the same order as S in a signature, so the addition can run from index 0
    // upwards.
    static const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        // Carry holds the sum of one column and then its overflow. With s[0] = 0x20 the sum is
        // 0x10d: 0x0d is stored and 1 moves on. A canonical S is below L, so the total stays below
        // 2^254 and nothing is carried out of the last byte.
        carry += unsigned(s[i]) + order[i];
        s[i] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
    }
}

// The message goes to the consumer in a single piece, empty or not. Reading in several pieces is
// exercised by the file tests.
bool streamedVerify(const std::uint8_t signature[64], const std::vector<std::uint8_t>& message,
                    const std::uint8_t publicKey[32]) {
    return verifyStreamed(
        signature,
        [&](const auto& consume) {
            consume({message.data(), message.size()});
        },
        publicKey);
}

} // namespace

TEST(ExpandedKeySigner, StreamedVerificationAgreesWithLibsodiumOnGoodAndTamperedSignatures) {
    const PrivateKey key, other;
    const auto publicKey = key.publicKey().rawRepresentation();
    std::vector<std::uint8_t> message;
    // Lengths run 0, 7, 14 up to 294. They match the message size only because the end of the loop
    // appends seven bytes, so the two steps must change together.
    for (std::size_t length = 0; length <= 300; length += 7) {
        const auto good = key.signature(message);
        struct Case {
            const char* name;
            std::vector<std::uint8_t> signature, message, publicKey;
        };
        std::vector<Case> cases = {{"good", good, message, publicKey}};
        auto flippedR = good;
        // Bytes 0 to 31 of a signature are R and bytes 32 to 63 are S, so index 3 damages the
        // first and index 40 the second.
        flippedR[3] ^= 0x10;
        cases.push_back({"R changed", flippedR, message, publicKey});
        auto flippedS = good;
        flippedS[40] ^= 0x01;
        cases.push_back({"S changed", flippedS, message, publicKey});
        auto overOrder = good;
        addGroupOrder(overOrder.data() + 32);
        cases.push_back({"S + L", overOrder, message, publicKey});
        cases.push_back({"other key", good, message, other.publicKey().rawRepresentation()});
        // An empty message has no byte to alter. Otherwise length / 2 is below the size, for
        // example index 3 of 7.
        if (!message.empty()) {
            auto changed = message;
            changed[length / 2] ^= 0x80;
            cases.push_back({"message changed", good, changed, publicKey});
        }
        for (const auto& c : cases) {
            const bool reference = crypto_sign_verify_detached(c.signature.data(), c.message.data(),
                                                               c.message.size(), c.publicKey.data()) == 0;
            EXPECT_EQ(streamedVerify(c.signature.data(), c.message, c.publicKey.data()), reference)
                << c.name << ", length " << length;
            // Agreement alone would also hold if both verifiers refused everything, so the
            // reference must accept the good case and no other.
            EXPECT_EQ(reference, std::string(c.name) == "good") << c.name;
        }
        for (std::size_t i = 0; i < 7; ++i)
            message.push_back(static_cast<std::uint8_t>(length * 13 + i));
    }
}

TEST(ExpandedKeySigner, FileVerificationStreamsAndReportsUnreadableFiles) {
    test::TempDir dir;
    std::vector<std::uint8_t> contents(2 * (1 << 20) + 5);
    randombytes_buf(contents.data(), contents.size());
    const auto file = writeBytes(dir, "App.dmg", contents);
    const PrivateKey key;
    const auto signature = key.signatureOfFile(file);
    EXPECT_TRUE(key.publicKey().isValidSignatureOfFile(signature, file));

    // Changing the very last byte catches a verifier that loses the short piece after the two full
    // mebibytes.
    contents[contents.size() - 1] ^= 1;
    const auto changed = writeBytes(dir, "Changed.dmg", contents);
    EXPECT_FALSE(key.publicKey().isValidSignatureOfFile(signature, changed));
    // A signature of the wrong length is an ordinary "not valid", whereas a file that cannot be
    // read throws.
    EXPECT_FALSE(key.publicKey().isValidSignatureOfFile(std::vector<std::uint8_t>(63), file));
    EXPECT_THROW(key.publicKey().isValidSignatureOfFile(signature, dir.path() / "missing.dmg"), Error);
    // With both a bad length and an unreadable path, here a folder, the file error must win over a
    // plain false.
    EXPECT_THROW(key.publicKey().isValidSignatureOfFile(std::vector<std::uint8_t>(10), dir.path()), Error);
}
