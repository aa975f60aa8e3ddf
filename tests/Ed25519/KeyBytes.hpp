#pragma once

#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::test {

inline std::vector<std::uint8_t> fromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

/// The legacy 96-byte form made the RFC 8032 way from a seed: the clamped SHA-512 of the seed,
/// then the public key.
inline std::vector<std::uint8_t> legacyFromSeed(const std::vector<std::uint8_t>& seed,
                                                const std::vector<std::uint8_t>& publicKey) {
    std::vector<std::uint8_t> raw(64);
    crypto_hash_sha512(raw.data(), seed.data(), seed.size());
    raw[0] &= 248;
    raw[31] &= 127;
    raw[31] |= 64;
    raw.insert(raw.end(), publicKey.begin(), publicKey.end());
    return raw;
}

} // namespace tarvo::test
