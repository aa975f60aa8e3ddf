#include "TarvoCore/Services/UpdateKeyError.hpp"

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

} // namespace tarvo
