#pragma once

#include "Models/Secret.hpp"
#include "TarvoNotarization/PrivateKeyFolder.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvo {

/// An App Store Connect API key that lets xcodebuild sign in to Apple's developer services on its
/// own. The private key leaves the record only as a temporary key file that exists for one
/// operation.
class ASCAuthenticationKey {
public:
    ASCAuthenticationKey(std::string keyID, std::string issuerID, SecretBytes keyData)
        : keyID_(std::move(keyID)), issuerID_(std::move(issuerID)), keyData_(std::move(keyData)) {}

    const std::string& keyID() const { return keyID_; }
    const std::string& issuerID() const { return issuerID_; }

    /// Runs `operation` with the path of a key file "AuthKey_<keyID>.p8" (mode 0600, holding the
    /// key's bytes) in a fresh folder "tarvo-asc-<UUID>" (mode 0700) of the temporary directory,
    /// and returns its result. The folder is removed when the operation returns or throws, and
    /// when the file cannot be written. Throws ASCAuthenticationKeyError when the key identifier
    /// is not letters and digits only (before anything is made) or the file cannot be written,
    /// the file system's error when the folder cannot be made, and whatever `operation` throws.
    template <class Operation>
    std::invoke_result_t<Operation, const std::filesystem::path&> withKeyFile(Operation&& operation) const {
        const std::string name = keyFileName();
        PrivateKeyFolder folder("tarvo-asc-");
        const std::filesystem::path keyPath = writeKeyFile(folder, name);
        return std::forward<Operation>(operation)(keyPath);
    }

    /// "-authenticationKeyPath", the key file's path, "-authenticationKeyID", the key identifier,
    /// "-authenticationKeyIssuerID", the issuer identifier.
    std::vector<std::string> xcodebuildArguments(const std::filesystem::path& keyPath) const;

    friend bool operator==(const ASCAuthenticationKey&, const ASCAuthenticationKey&) = default;

private:
    /// "AuthKey_" + keyID + ".p8", once the identifier is known to be safe in a file name.
    std::string keyFileName() const;
    std::filesystem::path writeKeyFile(const PrivateKeyFolder& folder, const std::string& name) const;

    std::string keyID_;
    std::string issuerID_;
    SecretBytes keyData_;
};

} // namespace tarvo
