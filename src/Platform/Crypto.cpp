/*
 * Computes SHA-1, SHA-256, SHA-512, MD5 and HMAC-SHA256 through OpenSSL's EVP interface and turns
 * digests into hexadecimal text. The plain hashes share one incremental wrapper that is started,
 * fed and finished in that order; memory input reaches it in a single update, file input chunk by
 * chunk. HMAC bypasses the wrapper with a one-call function. Failures reported by OpenSSL and
 * filesystem errors while reading both surface as CryptoError.
 */
#include "Platform/Crypto.hpp"

#include "Platform/FileCopy.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace tarvo {
namespace {

// The span borrows the text's memory without copying, so the text must outlive every use of the
// span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

/// An incremental digest; every OpenSSL failure becomes a CryptoError.
class Digest {
public:
    // When initialisation fails, the already constructed context_ member still frees the context
    // as the exception leaves.
    explicit Digest(const EVP_MD* type) : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), type, nullptr) != 1)
            throw CryptoError("Cannot start a digest");
    }
    void update(std::span<const std::uint8_t> bytes) {
        if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
            throw CryptoError("Cannot update a digest");
    }
    // The size must equal the output length of the algorithm given to the constructor, such as 20
    // for SHA-1 or 32 for SHA-256. OpenSSL writes the digest into the array before the length is
    // compared, so that check cannot stand in for a large enough array. Finalising ends the
    // context's use: it is not initialised again here.
    template <std::size_t size> std::array<std::uint8_t, size> finish() {
        std::array<std::uint8_t, size> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != size)
            throw CryptoError("Cannot finish a digest");
        return digest;
    }

private:
    DigestContext context_;
};

template <std::size_t size>
std::array<std::uint8_t, size> digestOf(const EVP_MD* type, std::span<const std::uint8_t> bytes) {
    Digest digest(type);
    digest.update(bytes);
    return digest.finish<size>();
}

[[noreturn]] void throwUnreadable(const std::filesystem::path& path, int error) {
    throw CryptoError("Cannot read " + path.string() + ": " + std::strerror(error));
}

template <std::size_t size>
std::array<std::uint8_t, size> digestOfFile(const EVP_MD* type, const std::filesystem::path& path) {
    Digest digest(type);
    try {
        // Only a regular file: a FIFO would hold the hash for ever. The request to end is
        // honoured between two chunks.
        const auto file = FileCopy::openRegularFile(path);
        FileCopy::readChunks(file.get(), path, [&](std::string_view chunk) {
            digest.update({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
        });
    } catch (const std::filesystem::filesystem_error& error) {
        // The error's code is passed on as an errno number, which strerror turns into the reason
        // in the message.
        throwUnreadable(path, error.code().value());
    }
    return digest.finish<size>();
}

} // namespace

// Defined here so that the header needs no OpenSSL types.
struct Sha512::State {
    Digest digest{EVP_sha512()};
};

Sha512::Sha512() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, because unique_ptr must see the whole type to delete
// it.
Sha512::~Sha512() = default;

void Sha512::update(std::span<const std::uint8_t> bytes) { state_->digest.update(bytes); }

Sha512Digest Sha512::finish() { return state_->digest.finish<64>(); }

Sha1Digest sha1(std::span<const std::uint8_t> bytes) { return digestOf<20>(EVP_sha1(), bytes); }
Sha1Digest sha1(std::string_view bytes) { return sha1(bytesOf(bytes)); }
Sha256Digest sha256(std::span<const std::uint8_t> bytes) { return digestOf<32>(EVP_sha256(), bytes); }
Sha256Digest sha256(std::string_view bytes) { return sha256(bytesOf(bytes)); }

Sha1Digest sha1OfFile(const std::filesystem::path& path) { return digestOfFile<20>(EVP_sha1(), path); }
Sha256Digest sha256OfFile(const std::filesystem::path& path) { return digestOfFile<32>(EVP_sha256(), path); }

std::array<std::uint8_t, 16> md5OfFile(const std::filesystem::path& path) {
    return digestOfFile<16>(EVP_md5(), path);
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    Sha256Digest mac{};
    std::size_t length = 0;
    // OpenSSL reads a null key as "no key given"; an empty key is a valid HMAC key.
    static const std::uint8_t noKey = 0;
    // Only the pointer is replaced: the length passed on stays 0, so the placeholder byte never
    // becomes part of the key.
    const std::uint8_t* keyBytes = key.empty() ? &noKey : key.data();
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, keyBytes, key.size(), message.data(),
                  message.size(), mac.data(), mac.size(), &length) == nullptr ||
        length != mac.size())
        throw CryptoError("Cannot compute an HMAC-SHA256");
    return mac;
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::string_view message) {
    return hmacSha256(key, bytesOf(message));
}

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
    return hmacSha256(bytesOf(key), bytesOf(message));
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high four bits come first, and a zero half still gives a digit: 0xA7 becomes "a7"
        // and 0x0F becomes "0f".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

} // namespace tarvo
