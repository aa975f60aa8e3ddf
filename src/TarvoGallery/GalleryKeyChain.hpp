#pragma once

// The gallery's keychain: a few fixture items in memory; writes go nowhere else.

#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"

#include <map>
#include <optional>
#include <string>

namespace tarvo::gallery {

class GalleryKeyChain final : public KeyChainStore {
public:
    /// The apps' update keys by bundle identifier.
    std::map<std::string, SecretBytes> keys;
    /// S3 access keys by bundle identifier.
    std::map<std::string, S3Credentials> credentials;
    /// S3 access key items that cannot be read, by bundle identifier: what the decoder says.
    std::map<std::string, std::string> unreadableCredentials;
    /// A key of Sparkle's own tool, when the screen wants one.
    std::optional<SecretBytes> legacy;
    PendingRevocationList pending;

    using KeyChainStore::getSparklePrivateKey;
    SecretBytes getSparklePrivateKey(const SparkleAccount& account) const override {
        if (!legacy)
            throw KeychainError::itemNotFound(account.name);
        return *legacy;
    }
    SecretText getAPIToken() const override { throw KeychainError::itemNotFound("api-token"); }
    void setAPIToken(const SecretText&) override {}
    void deleteAPIToken() override {}
    std::vector<SecretText> getPendingRevocations() const override { return pending.tokens; }
    PendingRevocationKept setPendingRevocation(const SecretText& token) override {
        return pending.add(token);
    }
    void deletePendingRevocation(const SecretText& token) override { pending.remove(token); }
    SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const override {
        auto found = keys.find(bundleIdentifier);
        if (found == keys.end())
            throw KeychainError::itemNotFound("ed25519");
        return found->second;
    }
    void setSparklePrivateKey(const SecretBytes& privateKeyData, const std::vector<std::uint8_t>&,
                              const std::string& bundleIdentifier) override {
        keys.insert_or_assign(bundleIdentifier, privateKeyData);
    }
    void deleteSparklePrivateKey(const std::string& bundleIdentifier) override {
        keys.erase(bundleIdentifier);
    }
    S3Credentials getS3Credentials(const std::string& bundleIdentifier) const override {
        if (auto unreadable = unreadableCredentials.find(bundleIdentifier);
            unreadable != unreadableCredentials.end())
            throw unreadableS3Credentials(bundleIdentifier, unreadable->second);
        auto found = credentials.find(bundleIdentifier);
        if (found == credentials.end())
            throw KeychainError::itemNotFound("aws-credentials");
        return found->second;
    }
    void setS3Credentials(const S3Credentials& value, const std::string& bundleIdentifier) override {
        credentials.insert_or_assign(bundleIdentifier, value);
    }
    void deleteS3Credentials(const std::string& bundleIdentifier) override {
        credentials.erase(bundleIdentifier);
    }
};

} // namespace tarvo::gallery
