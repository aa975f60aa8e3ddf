#pragma once

// Hashes and message authentication over OpenSSL: SHA-1, SHA-256 and HMAC-SHA256, of bytes in
// memory or of a file read in chunks, and the lower-case hexadecimal text of a digest.

#include "Platform/Error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarvo {

class CryptoError : public Error {
public:
    using Error::Error;
};

using Sha1Digest = std::array<std::uint8_t, 20>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Sha1Digest sha1(std::span<const std::uint8_t> bytes);
Sha1Digest sha1(std::string_view bytes);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

/// Hash a file without loading it whole; throw CryptoError when it cannot be read.
Sha1Digest sha1OfFile(const std::filesystem::path& path);
Sha256Digest sha256OfFile(const std::filesystem::path& path);

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::string_view message);
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

/// Lower-case hexadecimal, two digits per byte.
std::string toHex(std::span<const std::uint8_t> bytes);

} // namespace tarvo
