#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarvo {

/// The Ed25519 key that checks update signatures (the app's SUPublicEDKey).
class PublicKey {
public:
    /// Throws KeySizeError unless there are exactly 32 bytes.
    explicit PublicKey(std::span<const std::uint8_t> rawRepresentation);

    std::vector<std::uint8_t> rawRepresentation() const { return {key_.begin(), key_.end()}; }
    /// Standard Base64 of the 32 bytes (44 characters).
    std::string baseEncoding() const;

    /// RFC 8032 verification; a malformed signature (any length but 64) is simply not valid.
    bool isValidSignature(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> data) const;

    /// The same check over a file's contents, read once in pieces and never held whole. Throws
    /// tarvo::Error when the file cannot be opened or read.
    bool isValidSignatureOfFile(std::span<const std::uint8_t> signature,
                                const std::filesystem::path& file) const;

    bool operator==(const PublicKey&) const = default;

private:
    std::array<std::uint8_t, 32> key_{};
};

} // namespace tarvo
