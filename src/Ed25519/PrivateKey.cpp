/*
 * Holds a signing key in either stored form and signs with it. Both forms end up filling the
 * expanded key and the public key, which is what file signing uses; `legacy_` decides what is
 * exported and how bytes in memory are signed. A modern key signs those through libsodium from its
 * seed, while a legacy key, having no seed, goes through the expanded-key signer.
 */
#include "Ed25519/PrivateKey.hpp"

#include "Ed25519/Ed25519Error.hpp"
#include "Ed25519/ExpandedKeySigner.hpp"
#include "Ed25519/FileMessage.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Sodium.hpp"

#include <sodium.h>

#include <algorithm>
#include <string_view>

namespace tarvo {

PrivateKey::PrivateKey() {
    // Must precede the random bytes; the call inside expandSeed() would come too late for them.
    ensureSodium();
    randombytes_buf(seed_.data(), seed_.size());
    expandSeed();
}

PrivateKey::PrivateKey(std::span<const std::uint8_t> raw) {
    if (raw.size() == legacyLength) {
        legacy_ = true;
        // Bytes 0-63 are the expanded key and 64-95 the public key. Nothing here checks that they
        // belong together; publicKeyMatches() does.
        std::copy_n(raw.begin(), 64, expandedKey_.begin());
        std::copy_n(raw.begin() + 64, 32, publicKey_.begin());
    } else if (raw.size() == seedLength) {
        std::copy(raw.begin(), raw.end(), seed_.begin());
        expandSeed();
    } else {
        throw Ed25519Error::invalidKeyLength(raw.size());
    }
}

std::optional<PrivateKey> PrivateKey::fromRawValue(std::span<const std::uint8_t> rawValue) {
    if (rawValue.size() != seedLength && rawValue.size() != legacyLength)
        return std::nullopt;
    return PrivateKey(rawValue);
}

// sodium_memzero is used because a plain fill just before destruction could be optimised away.
// Each copy of a key wipes its own arrays.
PrivateKey::~PrivateKey() {
    sodium_memzero(seed_.data(), seed_.size());
    sodium_memzero(expandedKey_.data(), expandedKey_.size());
}

void PrivateKey::expandSeed() {
    // The expansion of RFC 8032, 5.1.5: the first half of SHA-512(seed), clamped, is the
    // scalar; the second half the nonce prefix.
    ensureSodium();
    crypto_hash_sha512(expandedKey_.data(), seed_.data(), seed_.size());
    // The scalar is little-endian: 248 clears its three lowest bits, 127 clears the top bit and 64
    // sets the one below. A first byte of 0xFF becomes 0xF8, and a last byte of 0x00 becomes 0x40.
    expandedKey_[0] &= 248;
    expandedKey_[31] &= 127;
    expandedKey_[31] |= 64;
    // libsodium insists on writing its own secret key as well; only the public half is wanted, so
    // the buffer is wiped.
    std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey_.data(), secret, seed_.data());
    sodium_memzero(secret, sizeof secret);
}

PublicKey PrivateKey::publicKey() const { return PublicKey(publicKey_); }

std::vector<std::uint8_t> PrivateKey::rawRepresentation() const {
    if (!legacy_)
        return {seed_.begin(), seed_.end()};
    std::vector<std::uint8_t> raw(expandedKey_.begin(), expandedKey_.end());
    raw.insert(raw.end(), publicKey_.begin(), publicKey_.end());
    return raw;
}

std::string PrivateKey::baseEncoding() const {
    auto raw = rawRepresentation();
    auto text = base64Encode(raw);
    // Wipes only the intermediate bytes; the returned text is just as secret and is the caller's
    // to protect.
    sodium_memzero(raw.data(), raw.size());
    return text;
}

bool PrivateKey::publicKeyMatches() const {
    return !legacy_ || expandedKeyMatches(expandedKey_.data(), publicKey_.data());
}

std::vector<std::uint8_t> PrivateKey::signature(std::span<const std::uint8_t> data) const {
    std::vector<std::uint8_t> out(64, 0);
    if (legacy_) {
        // A null pointer is accepted only with length 0, as the empty message.
        if (!data.data() && !data.empty())
            throw Ed25519Error::signingFailed();
        ed25519_sign(out.data(), data.data(), data.size(), publicKey_.data(), expandedKey_.data());
        return out;
    }
    ensureSodium();
    // libsodium's secret key format is the seed followed by the public key, 64 bytes in all.
    std::uint8_t secret[crypto_sign_SECRETKEYBYTES];
    std::copy(seed_.begin(), seed_.end(), secret);
    std::copy(publicKey_.begin(), publicKey_.end(), secret + 32);
    crypto_sign_detached(out.data(), nullptr, data.data(), data.size(), secret);
    sodium_memzero(secret, sizeof secret);
    return out;
}

std::vector<std::uint8_t> PrivateKey::signatureOfFile(const std::filesystem::path& file) const {
    return checkedSignatureOfFile(file).bytes;
}

PrivateKey::CheckedSignature PrivateKey::checkedSignatureOfFile(const std::filesystem::path& file) const {
    // One FileMessage serves both passes, because it remembers the first pass's length to notice a
    // change in the second.
    FileMessage message(file);
    CheckedSignature result{std::vector<std::uint8_t>(64, 0)};
    result.verifies = signWithExpandedKey(
        result.bytes.data(), [&](const auto& consume) { message.pass(consume); }, publicKey_.data(),
        expandedKey_.data());
    return result;
}

bool operator==(const PrivateKey& a, const PrivateKey& b) {
    const auto left = a.rawRepresentation();
    const auto right = b.rawRepresentation();
    // Sizes come first, since sodium_memcmp takes a single length. A seed and a legacy key are
    // therefore never equal, even with the same scalar.
    return left.size() == right.size() && sodium_memcmp(left.data(), right.data(), left.size()) == 0;
}

} // namespace tarvo

std::size_t std::hash<tarvo::PrivateKey>::operator()(const tarvo::PrivateKey& key) const noexcept {
    // Hashes the same bytes that operator== compares, so equal keys get equal hashes.
    const auto raw = key.rawRepresentation();
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}
