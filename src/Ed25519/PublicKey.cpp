/*
 * Checks Ed25519 signatures against a fixed 32-byte public key. Bytes in memory go to libsodium in
 * one call, while a file is streamed through FileMessage into verifyStreamed(), which needs a
 * single pass.
 */
#include "Ed25519/PublicKey.hpp"

#include "Ed25519/Ed25519Error.hpp"
#include "Ed25519/ExpandedKeySigner.hpp"
#include "Ed25519/FileMessage.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Sodium.hpp"

#include <sodium.h>

#include <algorithm>

namespace tarvo {

PublicKey::PublicKey(std::span<const std::uint8_t> rawRepresentation) {
    if (rawRepresentation.size() != key_.size())
        throw KeySizeError();
    std::copy(rawRepresentation.begin(), rawRepresentation.end(), key_.begin());
}

std::string PublicKey::baseEncoding() const { return base64Encode(key_); }

bool PublicKey::isValidSignature(std::span<const std::uint8_t> signature,
                                 std::span<const std::uint8_t> data) const {
    // libsodium takes the signature as a bare pointer and reads 64 bytes from it, so the length
    // has to be settled first.
    if (signature.size() != crypto_sign_BYTES)
        return false;
    ensureSodium();
    return crypto_sign_verify_detached(signature.data(), data.data(), data.size(), key_.data()) == 0;
}

bool PublicKey::isValidSignatureOfFile(std::span<const std::uint8_t> signature,
                                       const std::filesystem::path& file) const {
    // Opened before the signature is looked at, so a missing file throws whatever the signature's
    // length.
    FileMessage message(file);
    if (signature.size() != crypto_sign_BYTES) {
        // Still read it: a file that is missing or unreadable is a failure, not an invalid signature.
        message.pass([](std::span<const std::uint8_t>) {});
        return false;
    }
    return verifyStreamed(
        signature.data(), [&](const auto& consume) { message.pass(consume); }, key_.data());
}

} // namespace tarvo
