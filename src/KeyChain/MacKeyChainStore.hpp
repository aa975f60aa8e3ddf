#pragma once

#include "KeyChain/KeyChainStore.hpp"
#include "Platform/SecretStore.hpp"

#include <map>
#include <optional>

namespace tarvo {

/// The keychain store over the platform's generic-password items. It keeps no state: every call
/// talks to the keychain anew.
class MacKeyChainStore : public KeyChainStore {
public:
    /// The one instance of the process, made on first use.
    static MacKeyChainStore& shared();

    /// The service name of the API token item: the service's domain name.
    static std::string apiTokenService();
    /// The service name under which Sparkle's own key tool keeps its key.
    static constexpr const char* sparkleToolService = "https://sparkle-project.org";

    using KeyChainStore::getSparklePrivateKey;
    SecretBytes getSparklePrivateKey(const SparkleAccount& account) const override;
    using KeyChainStore::hasSparklePrivateKey;
    /// Looks the item up without loading its secret, so no key bytes enter the process.
    bool hasSparklePrivateKey(const SparkleAccount& account) const override;
    SecretText getAPIToken() const override;
    void setAPIToken(const SecretText& token) override;
    void deleteAPIToken() override;
    /// Each token waits in an item of its own under the API token's service (accounts
    /// "pending-revocation-1" to "-4"), so two programs keeping one each at once take two items
    /// and neither write replaces the other's. An entry this version cannot read is left alone.
    std::vector<SecretText> getPendingRevocations() const override;
    std::size_t unreadablePendingRevocations() const override;
    PendingRevocationKept setPendingRevocation(const SecretText& token) override;
    void deletePendingRevocation(const SecretText& token) override;
    SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const override;
    void setSparklePrivateKey(const SecretBytes& privateKeyData,
                              const std::vector<std::uint8_t>& publicKeyData,
                              const std::string& bundleIdentifier) override;
    void deleteSparklePrivateKey(const std::string& bundleIdentifier) override;
    S3Credentials getS3Credentials(const std::string& bundleIdentifier) const override;
    void setS3Credentials(const S3Credentials& credentials, const std::string& bundleIdentifier) override;
    void deleteS3Credentials(const std::string& bundleIdentifier) override;

private:
    struct PendingSlot;
    std::vector<PendingSlot> readPendingSlots() const;
    SecBytes getData(const std::string& service, const std::string& account,
                     std::optional<SecProtocol> protocol = std::nullopt) const;
    void remove(const std::string& service, const std::string& account,
                std::optional<SecProtocol> protocol = std::nullopt);
    void addOrUpdate(const std::string& service, const std::string& account, const SecBytes& data,
                     const SecQuery& attributes, std::optional<SecProtocol> protocol = std::nullopt);
    static void checkReadStatus(OSStatus status, const std::string& account);
};

} // namespace tarvo
