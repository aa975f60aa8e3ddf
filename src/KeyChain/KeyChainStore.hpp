#pragma once

// The system's secrets in the user's keychain: the API token, each app's Ed25519 update key and
// each app's S3 access key, plus a read of the key that Sparkle's own key tool keeps. Every
// operation throws KeychainError; itemNotFound alone means that nothing is stored.

#include "Models/S3Credentials.hpp"
#include "Models/Secret.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

/// The account of an item of Sparkle's own key tool; its argument form keeps the read of that item
/// apart from the read of an app's key, which takes a bundle identifier.
struct SparkleAccount {
    std::string name = "ed25519";
};

class KeyChainStore {
public:
    virtual ~KeyChainStore() = default;

    /// Sparkle's own key item (its service, the SSH protocol, this account): the key bytes.
    virtual SecretBytes getSparklePrivateKey(const SparkleAccount& account) const = 0;
    virtual SecretText getAPIToken() const = 0;
    virtual void setAPIToken(const SecretText& token) = 0;
    virtual void deleteAPIToken() = 0;
    /// The app's stored key form (seed or legacy form), not checked here.
    virtual SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const = 0;
    virtual void setSparklePrivateKey(const SecretBytes& privateKeyData,
                                      const std::vector<std::uint8_t>& publicKeyData,
                                      const std::string& bundleIdentifier) = 0;
    virtual void deleteSparklePrivateKey(const std::string& bundleIdentifier) = 0;
    virtual S3Credentials getS3Credentials(const std::string& bundleIdentifier) const = 0;
    virtual void setS3Credentials(const S3Credentials& credentials, const std::string& bundleIdentifier) = 0;
    virtual void deleteS3Credentials(const std::string& bundleIdentifier) = 0;

    /// Sparkle's own key under its usual account, "ed25519".
    SecretBytes getSparklePrivateKey() const { return getSparklePrivateKey(SparkleAccount{}); }

    /// Whether Sparkle's own key item can be offered for import. A store that can look an item up
    /// without loading its secret says so from the lookup alone; this form reads the key, so a
    /// value that does not decode counts as none. Never throws.
    virtual bool hasSparklePrivateKey(const SparkleAccount& account) const {
        try {
            getSparklePrivateKey(account);
            return true;
        } catch (...) {
            return false;
        }
    }
    bool hasSparklePrivateKey() const { return hasSparklePrivateKey(SparkleAccount{}); }
};

} // namespace tarvo
