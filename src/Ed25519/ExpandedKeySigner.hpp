#pragma once

// Ed25519 signing (RFC 8032, 5.1.6) started from a 64-byte expanded private key instead of
// the seed: bytes 0-31 are the secret scalar s, used as they are (no clamping again), bytes
// 32-63 the prefix that the nonce is derived from. The public key is taken as given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tarvo {

/// Hands the whole message, from its start, to `consume` in one or more pieces. The signer
/// asks for the message twice (once for the nonce, once for the challenge), so a file can be
/// streamed instead of being held in memory.
using MessagePass = std::function<void(const std::function<void(std::span<const std::uint8_t>)>& consume)>;

/// Writes the 64-byte signature R || S of the message that `message` hands over. Returns whether
/// the signature verifies under `publicKey` (checked with the challenge of the second pass, so
/// the message is not read a third time): false when the public key does not belong to the
/// expanded key.
bool signWithExpandedKey(std::uint8_t signature[64], const MessagePass& message,
                         const std::uint8_t publicKey[32], const std::uint8_t expandedKey[64]);

/// The same over a message in memory; `message` may be null when `length` is 0.
void ed25519_sign(std::uint8_t signature[64], const std::uint8_t* message, std::size_t length,
                  const std::uint8_t publicKey[32], const std::uint8_t expandedKey[64]);

/// RFC 8032 verification (5.1.7) of the message that `message` hands over, in one pass: the
/// challenge SHA-512(R || A || M) is the only use of the message. Refuses, as libsodium does, a
/// non-canonical S and a public key or R that is not a valid point of the main subgroup.
bool verifyStreamed(const std::uint8_t signature[64], const MessagePass& message,
                    const std::uint8_t publicKey[32]);

/// True when the scalar of `expandedKey` times the base point is `publicKey`.
bool expandedKeyMatches(const std::uint8_t expandedKey[64], const std::uint8_t publicKey[32]);

} // namespace tarvo
