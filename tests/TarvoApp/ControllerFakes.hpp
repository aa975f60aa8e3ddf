#pragma once

// Stand-ins for the application controller's services: a dispatcher stepped by hand, app
// repositories with scripted answers, and a keychain in memory.

#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "TarvoAPI/TokenProviding.hpp"
#include "TarvoCore/Services/AppRepository/AppRepository.hpp"
#include "support/ManualDispatcher.hpp"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvo::test {

/// A repository whose answers the test sets; it counts what it was asked.
template <class AppType> class ScriptedRepository final : public AppRepository<AppType> {
public:
    std::vector<AppType> apps;
    std::optional<std::runtime_error> listFailure;
    std::map<std::string, AppType> fetched;
    int lists = 0;
    std::vector<std::string> fetches;

    std::vector<AppType> list() override {
        ++lists;
        if (listFailure)
            throw *listFailure;
        return apps;
    }
    AppType fetch(const std::string& bundleIdentifier) override {
        fetches.push_back(bundleIdentifier);
        auto found = fetched.find(bundleIdentifier);
        if (found == fetched.end())
            throw std::runtime_error("no such app: " + bundleIdentifier);
        return found->second;
    }
    AppType create(const AppType& app) override { return app; }
    AppType update(const AppType& app) override { return app; }
    void remove(const AppType& app) override {
        std::erase_if(apps, [&](const AppType& candidate) { return candidate.id == app.id; });
        ++removals;
    }
    int removals = 0;
};

/// A sign-in that always offers the same token.
struct FixedToken final : TokenProviding {
    std::string token;
    std::optional<SecretText> getToken() const override { return SecretText(token); }
};

class MemoryKeyChain final : public KeyChainStore {
public:
    std::map<std::string, SecretBytes> keys;
    std::map<std::string, S3Credentials> credentials;
    /// S3 access key items that cannot be read, by bundle identifier: what the decoder says.
    std::map<std::string, std::string> unreadableCredentials;
    std::optional<KeychainError> failure;
    PendingRevocationList pendingRevocations;

    SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const override {
        if (failure)
            throw *failure;
        auto found = keys.find(bundleIdentifier);
        if (found == keys.end())
            throw KeychainError::itemNotFound("ed25519");
        return found->second;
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
    /// The API token item: absent, a token, or (with `tokenFailure`) one that cannot be read.
    std::optional<SecretText> apiToken;
    std::optional<KeychainError> tokenFailure;
    SecretText getAPIToken() const override {
        if (tokenFailure)
            throw *tokenFailure;
        if (!apiToken)
            throw KeychainError::itemNotFound("api-token");
        return *apiToken;
    }
    /// Writes over the item, whatever it held, as the keychain does.
    void setAPIToken(const SecretText& token) override {
        tokenFailure.reset();
        apiToken = token;
    }
    void deleteAPIToken() override {
        tokenFailure.reset();
        apiToken.reset();
    }
    std::vector<SecretText> getPendingRevocations() const override { return pendingRevocations.tokens; }
    PendingRevocationKept setPendingRevocation(const SecretText& token) override {
        return pendingRevocations.add(token);
    }
    void deletePendingRevocation(const SecretText& token) override { pendingRevocations.remove(token); }
    SecretBytes getSparklePrivateKey(const SparkleAccount&) const override {
        throw KeychainError::itemNotFound("ed25519");
    }
    void setSparklePrivateKey(const SecretBytes& key, const std::vector<std::uint8_t>&,
                              const std::string& bundleIdentifier) override {
        keys.insert_or_assign(bundleIdentifier, key);
    }
    void deleteSparklePrivateKey(const std::string&) override {}
    void setS3Credentials(const S3Credentials& value, const std::string& bundleIdentifier) override {
        credentials.insert_or_assign(bundleIdentifier, value);
    }
    void deleteS3Credentials(const std::string&) override {}
};

} // namespace tarvo::test
