#pragma once

// What the wizard's tests share: a keychain in memory that can refuse each kind of call, a
// settings store over the real suite whose writes can be made to fail, and a bundle on disk.

#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Onboarding/OnboardingController.hpp"
#include "TarvoApp/ControllerFakes.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "support/ManualDispatcher.hpp"
#include "support/TempDir.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvo::test {

class WizardKeyChain final : public KeyChainStore {
public:
    std::map<std::string, SecretBytes> keys;
    /// The item of Sparkle's own key tool, when the machine has one.
    std::optional<SecretBytes> legacyKey;
    PendingRevocationList pendingRevocations;
    std::optional<KeychainError> appKeyReadFailure;
    /// Reads of the app's key fail once a key was stored (the backup page cannot show it).
    std::optional<KeychainError> readFailureAfterStore;
    std::optional<KeychainError> legacyReadFailure;
    std::optional<KeychainError> storeFailure;
    int stores = 0;
    /// Called as each of the app's and Sparkle's key items is read or written.
    std::function<void()> onCall;
    /// The S3 access keys stored, by bundle identifier.
    std::map<std::string, S3Credentials> s3;
    /// Called as an S3 access key is written or removed, before it is.
    std::function<void()> onS3Write;

    SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const override {
        called();
        if (appKeyReadFailure)
            throw *appKeyReadFailure;
        if (readFailureAfterStore && stores > 0)
            throw *readFailureAfterStore;
        auto found = keys.find(bundleIdentifier);
        if (found == keys.end())
            throw KeychainError::itemNotFound("ed25519");
        return found->second;
    }
    SecretBytes getSparklePrivateKey(const SparkleAccount& account) const override {
        called();
        if (legacyReadFailure)
            throw *legacyReadFailure;
        if (!legacyKey)
            throw KeychainError::itemNotFound(account.name);
        return *legacyKey;
    }
    void setSparklePrivateKey(const SecretBytes& privateKeyData, const std::vector<std::uint8_t>&,
                              const std::string& bundleIdentifier) override {
        called();
        if (storeFailure)
            throw *storeFailure;
        ++stores;
        keys.insert_or_assign(bundleIdentifier, privateKeyData);
    }
    SecretText getAPIToken() const override { throw KeychainError::itemNotFound("token"); }
    void setAPIToken(const SecretText&) override {}
    void deleteAPIToken() override {}
    std::vector<SecretText> getPendingRevocations() const override { return pendingRevocations.tokens; }
    PendingRevocationKept setPendingRevocation(const SecretText& token) override {
        return pendingRevocations.add(token);
    }
    void deletePendingRevocation(const SecretText& token) override { pendingRevocations.remove(token); }
    void deleteSparklePrivateKey(const std::string& bundleIdentifier) override {
        keys.erase(bundleIdentifier);
    }
    S3Credentials getS3Credentials(const std::string& bundleIdentifier) const override {
        std::lock_guard lock(s3Mutex_);
        auto found = s3.find(bundleIdentifier);
        if (found == s3.end())
            throw KeychainError::itemNotFound("aws-credentials");
        return found->second;
    }
    void setS3Credentials(const S3Credentials& credentials, const std::string& bundleIdentifier) override {
        if (onS3Write)
            onS3Write();
        std::lock_guard lock(s3Mutex_);
        s3.insert_or_assign(bundleIdentifier, credentials);
    }
    void deleteS3Credentials(const std::string& bundleIdentifier) override {
        if (onS3Write)
            onS3Write();
        std::lock_guard lock(s3Mutex_);
        s3.erase(bundleIdentifier);
    }
    /// Whether an S3 access key is stored for the app.
    bool holdsS3(const std::string& bundleIdentifier) const {
        std::lock_guard lock(s3Mutex_);
        return s3.contains(bundleIdentifier);
    }

private:
    mutable std::mutex s3Mutex_;

    void called() const {
        if (onCall)
            onCall();
    }
};

/// Makes the keychain stand still, as a stopped keyring does, at its first call once armed,
/// until the test lets it go (or a minute has passed).
class KeychainStall {
public:
    explicit KeychainStall(WizardKeyChain& keyChain, bool armed = true) : armed_(armed) {
        keyChain.onCall = [this, released = released_] {
            if (armed_.exchange(false)) {
                reached_.set_value();
                released.wait_for(std::chrono::seconds(60));
            }
        };
    }
    ~KeychainStall() { release(); }
    KeychainStall(const KeychainStall&) = delete;
    KeychainStall& operator=(const KeychainStall&) = delete;

    void arm() { armed_ = true; }
    /// Whether a call has come to stand still, waited for up to a minute.
    bool reached() { return reachedFuture_.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
    void release() {
        if (!sent_)
            letGo_.set_value();
        sent_ = true;
    }

private:
    std::atomic<bool> armed_;
    std::promise<void> reached_;
    std::future<void> reachedFuture_ = reached_.get_future();
    std::promise<void> letGo_;
    std::shared_future<void> released_ = letGo_.get_future().share();
    bool sent_ = false;
};

/// The shared suite of the test's private home; writes fail while `failWrites` is set.
class SuiteStorage final : public StorageControllerProtocol {
public:
    UserDefaultsStorageController suite{std::string(PreferencesSuite::sharedSuiteName)};
    bool failWrites = false;

    void deleteValue(const std::string& key) override {
        if (onWrite)
            onWrite(key);
        suite.deleteValue(key);
    }
    std::optional<std::string> data(const std::string& key) const override { return suite.data(key); }
    /// Called with the key before each write.
    std::function<void(const std::string&)> onWrite;

    void setData(const std::string& key, std::string bytes) override {
        if (onWrite)
            onWrite(key);
        if (failWrites)
            throw std::runtime_error("The settings file cannot be written.");
        suite.setData(key, std::move(bytes));
    }
};

/// An app bundle "Example.app" (com.example.Example, 1.2 (42), macOS 13.0) under `dir`; its
/// Info.plist lacks LSMinimumSystemVersion when asked.
inline std::filesystem::path writeBundle(const TempDir& dir, bool withIcon = true, bool complete = true) {
    const std::filesystem::path bundle = makeApp(dir, "Example.app", withIcon);
    if (!complete) {
        std::string plist = infoPlist(withIcon);
        const std::string line = "<key>LSMinimumSystemVersion</key><string>13.0</string>\n";
        plist.erase(plist.find(line), line.size());
        dir.write("Example.app/Contents/Info.plist", plist);
    }
    return bundle;
}

/// A wizard already past the service: for the pages that follow it. The client it holds is never
/// asked anything.
struct PageWizard {
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    std::shared_ptr<WizardKeyChain> keyChain = std::make_shared<WizardKeyChain>();
    std::shared_ptr<SuiteStorage> storage = std::make_shared<SuiteStorage>();
    OnboardingController controller{
        std::make_shared<APIClient>(Url::constant("http://127.0.0.1:9"), std::make_shared<FixedToken>()),
        keyChain, storage, std::nullopt, dispatcher};
};

} // namespace tarvo::test
