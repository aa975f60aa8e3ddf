#pragma once

// Hashes and message authentication over OpenSSL: SHA-1, SHA-256, SHA-512 and HMAC-SHA256, of
// bytes in memory, of a file read in chunks or fed in pieces, and the lower-case hexadecimal
// text of a digest.

#include "Platform/Error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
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
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha1Digest sha1(std::span<const std::uint8_t> bytes);
Sha1Digest sha1(std::string_view bytes);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

/// SHA-512 fed in pieces. OpenSSL's implementation uses the processor's vector instructions,
/// which makes it several times faster than a portable one on large inputs. The state is wiped
/// when the hasher ends, so it may hash secrets. Throws CryptoError when OpenSSL fails.
class Sha512 {
public:
    Sha512();
    ~Sha512();
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    /// The digest of everything fed so far; the hasher takes no more input afterwards.
    Sha512Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Hash a file without loading it whole; throw CryptoError when it cannot be read.
Sha1Digest sha1OfFile(const std::filesystem::path& path);
Sha256Digest sha256OfFile(const std::filesystem::path& path);
/// The MD5 digest of the file's bytes: what S3 gives as the ETag of an object stored in one
/// request, to tell whose bytes an object holds. Not for security.
std::array<std::uint8_t, 16> md5OfFile(const std::filesystem::path& path);

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);
Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::string_view message);
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

/// Lower-case hexadecimal, two digits per byte.
std::string toHex(std::span<const std::uint8_t> bytes);

} // namespace tarvo
