#pragma once

#include "KeyChain/KeyChainStore.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarvo {

/// The keychain as the wizard's S3 form sees it: the access key typed there is held here, not
/// written, until "Create App" stores it together with the app; a wizard left or cut before then
/// leaves no key behind. A key read before any is typed is the keychain's. Everything else, and
/// every S3 call once the app is stored (pass()), goes to the keychain. Safe on any thread.
class StagedS3KeyChain final : public KeyChainStore {
public:
    explicit StagedS3KeyChain(std::shared_ptr<KeyChainStore> keyChain) : keyChain_(std::move(keyChain)) {}

    /// The key typed for the app and not yet stored, if any.
    std::optional<S3Credentials> staged(const std::string& bundleIdentifier) const {
        std::lock_guard lock(mutex_);
        auto found = staged_.find(bundleIdentifier);
        return found == staged_.end() ? std::nullopt : std::optional(found->second);
    }
    /// The app is stored with `written`, the key staged when its store began: what is typed from
    /// now on goes to the keychain. Returns a key typed meanwhile, which the keychain does not
    /// hold yet.
    std::optional<S3Credentials> pass(const std::string& bundleIdentifier,
                                      const std::optional<S3Credentials>& written) {
        std::lock_guard lock(mutex_);
        passed_[bundleIdentifier] = true;
        auto found = staged_.find(bundleIdentifier);
        if (found == staged_.end())
            return std::nullopt;
        std::optional<S3Credentials> newer;
        if (!written || !(found->second == *written))
            newer = found->second;
        staged_.erase(found);
        return newer;
    }

    S3Credentials getS3Credentials(const std::string& bundleIdentifier) const override {
        if (std::optional<S3Credentials> typed = staged(bundleIdentifier))
            return *typed;
        return keyChain_->getS3Credentials(bundleIdentifier);
    }
    void setS3Credentials(const S3Credentials& credentials, const std::string& bundleIdentifier) override {
        {
            std::lock_guard lock(mutex_);
            if (!passed_[bundleIdentifier]) {
                staged_.insert_or_assign(bundleIdentifier, credentials);
                return;
            }
        }
        keyChain_->setS3Credentials(credentials, bundleIdentifier);
    }
    void deleteS3Credentials(const std::string& bundleIdentifier) override {
        {
            std::lock_guard lock(mutex_);
            if (!passed_[bundleIdentifier]) {
                staged_.erase(bundleIdentifier);
                return;
            }
        }
        keyChain_->deleteS3Credentials(bundleIdentifier);
    }

    SecretBytes getSparklePrivateKey(const SparkleAccount& account) const override {
        return keyChain_->getSparklePrivateKey(account);
    }
    bool hasSparklePrivateKey(const SparkleAccount& account) const override {
        return keyChain_->hasSparklePrivateKey(account);
    }
    SecretText getAPIToken() const override { return keyChain_->getAPIToken(); }
    void setAPIToken(const SecretText& token) override { keyChain_->setAPIToken(token); }
    void deleteAPIToken() override { keyChain_->deleteAPIToken(); }
    std::vector<SecretText> getPendingRevocations() const override {
        return keyChain_->getPendingRevocations();
    }
    PendingRevocationKept setPendingRevocation(const SecretText& token) override {
        return keyChain_->setPendingRevocation(token);
    }
    void deletePendingRevocation(const SecretText& token) override {
        keyChain_->deletePendingRevocation(token);
    }
    SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const override {
        return keyChain_->getSparklePrivateKey(bundleIdentifier);
    }
    void setSparklePrivateKey(const SecretBytes& privateKeyData,
                              const std::vector<std::uint8_t>& publicKeyData,
                              const std::string& bundleIdentifier) override {
        keyChain_->setSparklePrivateKey(privateKeyData, publicKeyData, bundleIdentifier);
    }
    void deleteSparklePrivateKey(const std::string& bundleIdentifier) override {
        keyChain_->deleteSparklePrivateKey(bundleIdentifier);
    }

private:
    std::shared_ptr<KeyChainStore> keyChain_;
    mutable std::mutex mutex_;
    std::map<std::string, S3Credentials> staged_;
    std::map<std::string, bool> passed_;
};

} // namespace tarvo
