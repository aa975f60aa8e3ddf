#pragma once

#include "Models/Secret.hpp"

#include <string>
#include <variant>

namespace tarvo {

/// How the notarization tool signs in: a credentials profile it keeps in the keychain, or an
/// App Store Connect API key (its identifiers and the .p8 file's bytes).
struct NotarizationCredentials {
    struct KeychainProfile {
        std::string name;
    };
    struct APIKey {
        std::string keyID;
        std::string issuer;
        SecretBytes keyData;
    };

    std::variant<KeychainProfile, APIKey> value;
};

/// Whether this run's package is submitted for notarization, and with which credentials.
struct NotarizationPolicy {
    struct Notarize {
        NotarizationCredentials credentials;
    };
    struct Skip {};

    std::variant<Notarize, Skip> value;

    bool isSkip() const { return std::holds_alternative<Skip>(value); }
};

} // namespace tarvo
