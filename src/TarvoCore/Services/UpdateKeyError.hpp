#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// An app's update-signing key that would publish releases no installed copy accepts. Raised
/// before anything is uploaded; the text names the app and the key's public half.
class UpdateKeyError : public Error {
public:
    enum class Kind {
        /// The public half of a 96-byte key does not belong to its secret scalar.
        publicKeyMismatch,
        /// A signature made with the key does not verify under its public half.
        signatureRejected,
        /// The key's public half is not the one the service has for the app.
        serviceKeyMismatch,
    };

    static UpdateKeyError publicKeyMismatch(const std::string& bundleIdentifier,
                                            const std::string& publicKey);
    static UpdateKeyError signatureRejected(const std::string& bundleIdentifier,
                                            const std::string& publicKey);
    /// The stored key of `bundleIdentifier` is not the one whose public half `serviceKey` the
    /// service holds; `remedy` says how to mend it in the program at hand. publicKey() is
    /// `serviceKey`.
    static UpdateKeyError serviceKeyMismatch(const std::string& bundleIdentifier,
                                             const std::string& serviceKey, const std::string& remedy);

    Kind kind() const { return kind_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    /// The Base64 of the key's public half.
    const std::string& publicKey() const { return publicKey_; }

private:
    UpdateKeyError(Kind kind, const std::string& text, std::string bundleIdentifier, std::string publicKey)
        : Error(text), kind_(kind), bundleIdentifier_(std::move(bundleIdentifier)),
          publicKey_(std::move(publicKey)) {}

    Kind kind_;
    std::string bundleIdentifier_;
    std::string publicKey_;
};

/// Whether `publicKey` (the raw public half of a signing key) is the one the service has for the
/// app (`serviceKey`, Base64); true when the service has none, or something that is no key at all
/// (no update can be checked against it either way).
bool matchesServiceKey(const std::vector<std::uint8_t>& publicKey,
                       const std::optional<std::string>& serviceKey);

} // namespace tarvo
