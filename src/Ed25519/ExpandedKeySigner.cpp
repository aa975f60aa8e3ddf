#include "Ed25519/ExpandedKeySigner.hpp"

#include "Platform/Crypto.hpp"
#include "Platform/Sodium.hpp"

#include <sodium.h>

#include <cstring>

namespace tarvo {
namespace {

/// SHA-512 of `head` followed by the message, reduced modulo the group order L. Hashing is
/// nearly all of the work for a package of some size, so it goes through OpenSSL's SHA-512;
/// libsodium does the group arithmetic.
void hashToScalar(std::uint8_t scalar[32], std::span<const std::uint8_t> head,
                  std::span<const std::uint8_t> head2, const MessagePass& message) {
    Sha512 state;
    state.update(head);
    if (!head2.empty())
        state.update(head2);
    message([&](std::span<const std::uint8_t> piece) {
        if (!piece.empty())
            state.update(piece);
    });
    Sha512Digest digest = state.finish();
    crypto_core_ed25519_scalar_reduce(scalar, digest.data());
    sodium_memzero(digest.data(), digest.size());
}

/// The verification equation S·B = R + k·A, with the challenge k the signer computed over the
/// same bytes: the check of the signature under `publicKey` without reading the message again.
bool verifies(const std::uint8_t signature[64], const std::uint8_t k[32], const std::uint8_t publicKey[32]) {
    std::uint8_t sB[32], kA[32], expected[32];
    // An S of zero or a public key off the curve makes one of these fail: no valid signature.
    if (crypto_scalarmult_ed25519_base_noclamp(sB, signature + 32) != 0 ||
        crypto_scalarmult_ed25519_noclamp(kA, k, publicKey) != 0 ||
        crypto_core_ed25519_add(expected, signature, kA) != 0)
        return false;
    return sodium_memcmp(sB, expected, 32) == 0;
}

/// s mod L. The stored scalar may be any 256-bit value (a legacy key is taken as received).
void reducedSecretScalar(std::uint8_t out[32], const std::uint8_t expandedKey[64]) {
    std::uint8_t wide[64] = {};
    std::memcpy(wide, expandedKey, 32);
    crypto_core_ed25519_scalar_reduce(out, wide);
    sodium_memzero(wide, sizeof wide);
}

/// Whether the 32 bytes are a scalar below the group order L (its only encoding).
bool isCanonicalScalar(const std::uint8_t scalar[32]) {
    std::uint8_t wide[64] = {};
    std::memcpy(wide, scalar, 32);
    std::uint8_t reduced[32];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    return std::memcmp(reduced, scalar, 32) == 0;
}

} // namespace

bool signWithExpandedKey(std::uint8_t signature[64], const MessagePass& message,
                         const std::uint8_t publicKey[32], const std::uint8_t expandedKey[64]) {
    ensureSodium();
    std::uint8_t r[32], k[32], s[32], ks[32];

    // r = H(prefix || M) mod L; R = r·B.
    hashToScalar(r, {expandedKey + 32, 32}, {}, message);
    // The base-point multiplication reports the identity (r = 0, probability 2^-252) as a
    // failure but still writes its encoding, which is the correct R for that r.
    (void)crypto_scalarmult_ed25519_base_noclamp(signature, r);

    // k = H(R || A || M) mod L; S = k·s + r mod L.
    hashToScalar(k, {signature, 32}, {publicKey, 32}, message);
    reducedSecretScalar(s, expandedKey);
    crypto_core_ed25519_scalar_mul(ks, k, s);
    crypto_core_ed25519_scalar_add(signature + 32, ks, r);

    sodium_memzero(r, sizeof r);
    sodium_memzero(s, sizeof s);
    sodium_memzero(ks, sizeof ks);
    return verifies(signature, k, publicKey);
}

void ed25519_sign(std::uint8_t signature[64], const std::uint8_t* message, std::size_t length,
                  const std::uint8_t publicKey[32], const std::uint8_t expandedKey[64]) {
    signWithExpandedKey(
        signature,
        [&](const auto& consume) {
            consume({message, length});
        },
        publicKey, expandedKey);
}

bool verifyStreamed(const std::uint8_t signature[64], const MessagePass& message,
                    const std::uint8_t publicKey[32]) {
    ensureSodium();
    const std::uint8_t* r = signature;
    const std::uint8_t* s = signature + 32;
    if (!isCanonicalScalar(s) || crypto_core_ed25519_is_valid_point(publicKey) != 1 ||
        crypto_core_ed25519_is_valid_point(r) != 1)
        return false;

    // Valid when R = S·B − k·A with k = H(R || A || M) mod L.
    std::uint8_t k[32], sb[32], ka[32], expected[32];
    hashToScalar(k, {r, 32}, {publicKey, 32}, message);
    // Both products are written even when one is the identity (reported as -1); the comparison
    // with R, which is never the identity here, decides.
    (void)crypto_scalarmult_ed25519_base_noclamp(sb, s);
    (void)crypto_scalarmult_ed25519_noclamp(ka, k, publicKey);
    if (crypto_core_ed25519_sub(expected, sb, ka) != 0)
        return false;
    return sodium_memcmp(expected, r, 32) == 0;
}

bool expandedKeyMatches(const std::uint8_t expandedKey[64], const std::uint8_t publicKey[32]) {
    ensureSodium();
    std::uint8_t s[32], point[32];
    reducedSecretScalar(s, expandedKey);
    const bool nonZero = crypto_scalarmult_ed25519_base_noclamp(point, s) == 0;
    sodium_memzero(s, sizeof s);
    return nonZero && sodium_memcmp(point, publicKey, 32) == 0;
}

} // namespace tarvo
