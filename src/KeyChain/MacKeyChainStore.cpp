#include "KeyChain/MacKeyChainStore.hpp"

#include "BuildConfig.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Json.hpp"
#include "Platform/Utf8.hpp"

#include <string_view>

namespace tarvo {

namespace {

const std::string apiTokenAccount = "api-token";
const std::string keyAccount = "ed25519";
const std::string s3Account = "aws-credentials";

std::string keyService(const std::string& bundleIdentifier) { return "tarvo.sparkle." + bundleIdentifier; }
std::string s3Service(const std::string& bundleIdentifier) { return "tarvo.s3." + bundleIdentifier; }

SecQuery itemQuery(const std::string& service, const std::string& account,
                   std::optional<SecProtocol> protocol) {
    SecQuery query{
        {SecKey::itemClass, SecItemClass::genericPassword},
        {SecKey::service, service},
        {SecKey::account, account},
    };
    if (protocol)
        query[SecKey::protocol] = *protocol;
    return query;
}

/// The refusals that read, add and update report alike; returns for any other status.
void throwIfRefused(OSStatus status) {
    switch (status) {
    case errSecAuthFailed:
        throw KeychainError::authenticationFailed();
    case errSecUserCanceled:
        throw KeychainError::userCanceled();
    case errSecInteractionNotAllowed:
        throw KeychainError::interactionNotAllowed();
    default:
        return;
    }
}

SecBytes bytesOf(std::string_view text) { return SecBytes(text.begin(), text.end()); }

SecretBytes decodeKey(const SecBytes& stored) {
    try {
        return SecretBytes(
            base64Decode(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size())));
    } catch (const Base64Error&) {
        throw KeychainError::invalidBase64Encoding();
    }
}

/// Reads one of an app's own items: a missing item is reported as that app's.
template <typename Read> auto readForApp(const std::string& bundleIdentifier, Read read) {
    try {
        return read();
    } catch (const KeychainError& error) {
        if (error.kind() == KeychainError::Kind::itemNotFound)
            throw KeychainError::itemNotFound(error.account(), bundleIdentifier);
        throw;
    }
}

} // namespace

MacKeyChainStore& MacKeyChainStore::shared() {
    static MacKeyChainStore store;
    return store;
}

std::string MacKeyChainStore::apiTokenService() { return build::serviceDomain; }

void MacKeyChainStore::checkReadStatus(OSStatus status, const std::string& account) {
    if (status == errSecSuccess)
        return;
    if (status == errSecItemNotFound)
        throw KeychainError::itemNotFound(account);
    throwIfRefused(status);
    throw KeychainError::unknownKeychainError(status);
}

SecBytes MacKeyChainStore::getData(const std::string& service, const std::string& account,
                                   std::optional<SecProtocol> protocol) const {
    SecQuery query = itemQuery(service, account, protocol);
    query[SecKey::returnData] = true;
    std::optional<SecValue> result;
    checkReadStatus(secItemCopyMatching(query, result), account);
    const auto* data = result ? std::get_if<SecBytes>(&*result) : nullptr;
    if (!data)
        throw KeychainError::unableToDecodeData();
    return *data;
}

void MacKeyChainStore::remove(const std::string& service, const std::string& account,
                              std::optional<SecProtocol> protocol) {
    const OSStatus status = secItemDelete(itemQuery(service, account, protocol));
    if (status == errSecSuccess || status == errSecItemNotFound)
        return;
    throwIfRefused(status);
    throw KeychainError::unknownKeychainError(status);
}

void MacKeyChainStore::addOrUpdate(const std::string& service, const std::string& account,
                                   const SecBytes& data, const SecQuery& attributes,
                                   std::optional<SecProtocol> protocol) {
    SecQuery add = itemQuery(service, account, protocol);
    add[SecKey::valueData] = data;
    for (const auto& [key, value] : attributes)
        add[key] = value;

    const OSStatus added = secItemAdd(add);
    if (added == errSecSuccess)
        return;
    if (added != errSecDuplicateItem) {
        throwIfRefused(added);
        throw KeychainError::unableToStoreItem(added);
    }

    SecQuery changes = attributes;
    changes[SecKey::valueData] = data;
    const OSStatus updated = secItemUpdate(itemQuery(service, account, protocol), changes);
    if (updated == errSecSuccess)
        return;
    throwIfRefused(updated);
    throw KeychainError::unableToUpdateItem(updated);
}

SecretBytes MacKeyChainStore::getSparklePrivateKey(const SparkleAccount& account) const {
    return decodeKey(getData(sparkleToolService, account.name, SecProtocol::ssh));
}

bool MacKeyChainStore::hasSparklePrivateKey(const SparkleAccount& account) const {
    std::optional<SecValue> result;
    return secItemCopyMatching(itemQuery(sparkleToolService, account.name, SecProtocol::ssh), result) ==
           errSecSuccess;
}

SecretText MacKeyChainStore::getAPIToken() const {
    const SecBytes data = getData(apiTokenService(), apiTokenAccount);
    std::string token(data.begin(), data.end());
    if (!utf8::isValid(token))
        throw KeychainError::unableToDecodeData();
    return SecretText(std::move(token));
}

void MacKeyChainStore::setAPIToken(const SecretText& token) {
    if (!utf8::isValid(token.reveal()))
        throw KeychainError::unableToDecodeData();
    addOrUpdate(apiTokenService(), apiTokenAccount, bytesOf(token.reveal()),
                {{SecKey::label, "API token for " + apiTokenService()}});
}

void MacKeyChainStore::deleteAPIToken() { remove(apiTokenService(), apiTokenAccount); }

SecretBytes MacKeyChainStore::getSparklePrivateKey(const std::string& bundleIdentifier) const {
    return decodeKey(
        readForApp(bundleIdentifier, [&] { return getData(keyService(bundleIdentifier), keyAccount); }));
}

void MacKeyChainStore::setSparklePrivateKey(const SecretBytes& privateKeyData,
                                            const std::vector<std::uint8_t>& publicKeyData,
                                            const std::string& bundleIdentifier) {
    const SecQuery attributes{
        {SecKey::isSensitive, true},
        {SecKey::isPermanent, true},
        {SecKey::label, "Private key for signing Sparkle updates (" + bundleIdentifier + ")"},
        {SecKey::description, std::string("private key")},
        {SecKey::comment, base64Encode(publicKeyData)},
    };
    addOrUpdate(keyService(bundleIdentifier), keyAccount, bytesOf(base64Encode(privateKeyData.reveal())),
                attributes);
}

void MacKeyChainStore::deleteSparklePrivateKey(const std::string& bundleIdentifier) {
    remove(keyService(bundleIdentifier), keyAccount);
}

S3Credentials MacKeyChainStore::getS3Credentials(const std::string& bundleIdentifier) const {
    const SecBytes data =
        readForApp(bundleIdentifier, [&] { return getData(s3Service(bundleIdentifier), s3Account); });
    return json::decode<S3Credentials>(
        json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
}

void MacKeyChainStore::setS3Credentials(const S3Credentials& credentials,
                                        const std::string& bundleIdentifier) {
    const std::string text = json::dump(json::encode(credentials));
    addOrUpdate(s3Service(bundleIdentifier), s3Account, bytesOf(text),
                {{SecKey::label, "AWS credentials for " + bundleIdentifier}});
}

void MacKeyChainStore::deleteS3Credentials(const std::string& bundleIdentifier) {
    remove(s3Service(bundleIdentifier), s3Account);
}

} // namespace tarvo
