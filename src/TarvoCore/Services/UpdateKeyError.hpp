#pragma once

#include "Platform/Error.hpp"

#include <string>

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
    };

    static UpdateKeyError publicKeyMismatch(const std::string& bundleIdentifier,
                                            const std::string& publicKey);
    static UpdateKeyError signatureRejected(const std::string& bundleIdentifier,
                                            const std::string& publicKey);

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

} // namespace tarvo
