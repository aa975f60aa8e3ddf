/*
 * Builds the errors for an update-signing key that does not fit its app, and compares a key with
 * the service's copy. Each factory puts the bundle identifier and the key into the message and
 * also keeps them as fields, so a handler need not parse the text. The comparison only answers
 * true or false; raising serviceKeyMismatch is left to its caller.
 */
#include "TarvoCore/Services/UpdateKeyError.hpp"

#include "Platform/Base64.hpp"

#include <fmt/format.h>

namespace tarvo {

UpdateKeyError UpdateKeyError::publicKeyMismatch(const std::string& bundleIdentifier,
                                                 const std::string& publicKey) {
    return UpdateKeyError(
        Kind::publicKeyMismatch,
        fmt::format("The update-signing key of {} does not belong to its public key {}: every installed copy "
                    "would reject a release signed with it. Import the key together with its own public key.",
                    bundleIdentifier, publicKey),
        bundleIdentifier, publicKey);
}

UpdateKeyError UpdateKeyError::signatureRejected(const std::string& bundleIdentifier,
                                                 const std::string& publicKey) {
    return UpdateKeyError(
        Kind::signatureRejected,
        fmt::format(
            "The package's signature made with the update-signing key of {} does not verify under its "
            "public key {}; nothing was uploaded.",
            bundleIdentifier, publicKey),
        bundleIdentifier, publicKey);
}

UpdateKeyError UpdateKeyError::serviceKeyMismatch(const std::string& bundleIdentifier,
                                                  const std::string& serviceKey, const std::string& remedy) {
    // `remedy` follows a full stop and ends the message, so it has to be a whole sentence; an
    // empty one leaves a trailing space.
    return UpdateKeyError(
        Kind::serviceKeyMismatch,
        fmt::format("The Sparkle signing key stored for {} does not match the app's public key "
                    "on Tarvo ({}): updates signed with it would fail every user's signature "
                    "check. {}",
                    bundleIdentifier, serviceKey, remedy),
        bundleIdentifier, serviceKey);
}

bool matchesServiceKey(const std::vector<std::uint8_t>& publicKey,
                       const std::optional<std::string>& serviceKey) {
    if (!serviceKey)
        return true;
    try {
        // Raw bytes are compared, length included: text that decodes to 31 bytes against a 32-byte
        // key gives false, while text that raises Base64Error gives true.
        return base64Decode(*serviceKey) == publicKey;
    } catch (const Base64Error&) {
        return true;
    }
}

} // namespace tarvo
