#pragma once

#include "Ed25519/PublicKey.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo {

/// An app's Ed25519 update-signing key, in one of its two stored forms: a 32-byte seed
/// (modern) or 96 bytes of expanded key followed by the public key (legacy). A legacy key
/// stays legacy: it is never turned into a seed.
///
/// The key is a secret: it has no implicit text form. Its Base64 comes only from
/// baseEncoding(), for the callers whose job is to show or store it.
class PrivateKey {
public:
    static constexpr std::size_t seedLength = 32;
    static constexpr std::size_t legacyLength = 96;

    /// A new random modern key.
    PrivateKey();
    /// 32 bytes make a modern key, 96 a legacy one (stored exactly as received); any other
    /// length throws Ed25519Error::invalidKeyLength.
    explicit PrivateKey(std::span<const std::uint8_t> rawRepresentation);
    /// Nothing instead of an error when the bytes make no key.
    static std::optional<PrivateKey> fromRawValue(std::span<const std::uint8_t> rawValue);

    PrivateKey(const PrivateKey&) = default;
    PrivateKey& operator=(const PrivateKey&) = default;
    ~PrivateKey();

    bool isLegacy() const { return legacy_; }
    /// Modern: derived from the seed. Legacy: the stored 32 bytes, whether or not they belong
    /// to the expanded key.
    PublicKey publicKey() const;
    /// Modern: the 32-byte seed. Legacy: expanded key then public key (96 bytes).
    std::vector<std::uint8_t> rawRepresentation() const;
    /// Standard Base64 of rawRepresentation() (44 or 128 characters).
    std::string baseEncoding() const;

    /// Whether the public half belongs to the secret scalar (scalar times the base point).
    /// Always true for a modern key; callers that import legacy keys check it.
    bool publicKeyMatches() const;

    /// The 64-byte Ed25519 signature of bytes in memory.
    std::vector<std::uint8_t> signature(std::span<const std::uint8_t> data) const;
    /// The signature of a file's contents, read twice in pieces and never held whole (the
    /// same bytes as signature() of the contents). Throws tarvo::Error when the file cannot
    /// be read or changes size while it is read.
    std::vector<std::uint8_t> signatureOfFile(const std::filesystem::path& file) const;

    struct CheckedSignature {
        std::vector<std::uint8_t> bytes;
        /// Whether the signature verifies under publicKey(); false for a legacy key whose public
        /// half does not belong to it.
        bool verifies = false;
    };
    /// signatureOfFile() checked against publicKey() as it is made, without a third read.
    CheckedSignature checkedSignatureOfFile(const std::filesystem::path& file) const;

    friend bool operator==(const PrivateKey& a, const PrivateKey& b);

private:
    void expandSeed();

    bool legacy_ = false;
    // Modern keys keep their seed and the expansion made from it; legacy keys only the last two.
    std::array<std::uint8_t, 32> seed_{};
    std::array<std::uint8_t, 64> expandedKey_{};
    std::array<std::uint8_t, 32> publicKey_{};
};

} // namespace tarvo

template <> struct std::hash<tarvo::PrivateKey> {
    std::size_t operator()(const tarvo::PrivateKey& key) const noexcept;
};
