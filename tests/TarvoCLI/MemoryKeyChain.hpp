#pragma once

#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo::test {

/// The keychain in memory, with switches that make reads or writes fail as a locked or
/// refusing keychain does. Counts the calls so tests can tell that nothing was touched. Calls
/// from several threads at once take turns, as the system's keychain serves them; a test reads
/// the fields directly only while no worker is using them.
class MemoryKeyChain : public KeyChainStore {
public:
    std::map<std::string, SecretBytes> appKeys;
    std::map<std::string, std::vector<std::uint8_t>> publicKeys;
    std::map<std::string, S3Credentials> credentials;
    /// S3 access key items that are there but cannot be read, by bundle identifier: what the
    /// decoder says of each.
    std::map<std::string, std::string> unreadableCredentials;
    std::optional<SecretBytes> sparkleToolKey;
    std::optional<SecretText> apiToken;
    PendingRevocationList pendingRevocations;
    /// Places for pending revocations taken by entries this version cannot read.
    std::size_t unreadablePending = 0;
    /// Thrown by every read (of keys and credentials) when set.
    std::optional<KeychainError> readFailure;
    /// Thrown by every write when set.
    std::optional<KeychainError> writeFailure;
    mutable std::atomic<int> reads = 0;
    std::atomic<int> writes = 0;
    /// Called on every read and write, on the thread that makes it.
    std::function<void()> onCall;

    SecretBytes getSparklePrivateKey(const SparkleAccount& account) const override {
        const auto lock = read();
        if (!sparkleToolKey)
            throw KeychainError::itemNotFound(account.name);
        return *sparkleToolKey;
    }
    SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const override {
        const auto lock = read();
        auto found = appKeys.find(bundleIdentifier);
        if (found == appKeys.end())
            throw KeychainError::itemNotFound("ed25519", bundleIdentifier);
        return found->second;
    }
    void setSparklePrivateKey(const SecretBytes& privateKeyData,
                              const std::vector<std::uint8_t>& publicKeyData,
                              const std::string& bundleIdentifier) override {
        const auto lock = write();
        appKeys.insert_or_assign(bundleIdentifier, privateKeyData);
        publicKeys.insert_or_assign(bundleIdentifier, publicKeyData);
    }
    void deleteSparklePrivateKey(const std::string& bundleIdentifier) override {
        const auto lock = write();
        appKeys.erase(bundleIdentifier);
    }
    S3Credentials getS3Credentials(const std::string& bundleIdentifier) const override {
        const auto lock = read();
        if (auto unreadable = unreadableCredentials.find(bundleIdentifier);
            unreadable != unreadableCredentials.end())
            throw unreadableS3Credentials(bundleIdentifier, unreadable->second);
        auto found = credentials.find(bundleIdentifier);
        if (found == credentials.end())
            throw KeychainError::itemNotFound("aws-credentials", bundleIdentifier);
        return found->second;
    }
    void setS3Credentials(const S3Credentials& value, const std::string& bundleIdentifier) override {
        const auto lock = write();
        credentials.insert_or_assign(bundleIdentifier, value);
    }
    void deleteS3Credentials(const std::string& bundleIdentifier) override {
        const auto lock = write();
        credentials.erase(bundleIdentifier);
    }
    SecretText getAPIToken() const override {
        const auto lock = read();
        if (!apiToken)
            throw KeychainError::itemNotFound("api-token");
        return *apiToken;
    }
    void setAPIToken(const SecretText& token) override {
        const auto lock = write();
        apiToken = token;
    }
    void deleteAPIToken() override {
        const auto lock = write();
        apiToken.reset();
    }
    std::vector<SecretText> getPendingRevocations() const override {
        const auto lock = read();
        return pendingRevocations.tokens;
    }
    PendingRevocationKept setPendingRevocation(const SecretText& token) override {
        const auto lock = write();
        if (unreadablePending > 0 &&
            pendingRevocations.tokens.size() + unreadablePending >= pendingRevocationLimit)
            return PendingRevocationKept::noRoom;
        return pendingRevocations.add(token);
    }
    std::size_t unreadablePendingRevocations() const override {
        const auto lock = read();
        return unreadablePending;
    }
    void deletePendingRevocation(const SecretText& token) override {
        const auto lock = write();
        pendingRevocations.remove(token);
    }

private:
    mutable std::mutex mutex_;

    /// Counts a read and fails it when told to; the caller holds the returned lock while it
    /// uses the stored items.
    std::unique_lock<std::mutex> read() const {
        if (onCall)
            onCall();
        ++reads;
        if (readFailure)
            throw *readFailure;
        return std::unique_lock(mutex_);
    }
    std::unique_lock<std::mutex> write() {
        if (onCall)
            onCall();
        ++writes;
        if (writeFailure)
            throw *writeFailure;
        return std::unique_lock(mutex_);
    }
};

} // namespace tarvo::test
