/*
 * Keeps the API token, the tokens awaiting revocation, and each app's signing key and S3
 * credentials as separate generic-password items. The public methods pick a service and account
 * and encode or decode the value; getData, addOrUpdate and remove do the keychain calls and turn
 * status codes into KeychainError. Pending revocations differ: they are spread over a fixed row of
 * places that is read in full before each operation, and are written by add alone. Nothing is
 * cached, so another program may change an item between two calls, and the write paths allow for
 * that.
 */
#include "KeyChain/MacKeyChainStore.hpp"

#include "BuildConfig.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Json.hpp"
#include "Platform/Utf8.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace tarvo {

namespace {

// Together with the service names these accounts identify items already stored, so changing one
// would make existing items unfindable. KeychainError.cpp also compares against the key and S3
// accounts to choose its advice.
const std::string apiTokenAccount = "api-token";
const std::string keyAccount = "ed25519";
const std::string s3Account = "aws-credentials";

// Places count from 0 in the loops and from 1 in the stored name: place 0 is
// "pending-revocation-1".
std::string pendingAccount(std::size_t place) { return "pending-revocation-" + std::to_string(place + 1); }

std::string keyService(const std::string& bundleIdentifier) { return "tarvo.sparkle." + bundleIdentifier; }
std::string s3Service(const std::string& bundleIdentifier) { return "tarvo.s3." + bundleIdentifier; }

// Builds the identity of an item. Reading, adding, updating and deleting all start from it, so a
// write and a later read address the same item as long as they pass the same protocol.
SecQuery itemQuery(const std::string& service, const std::string& account,
                   std::optional<SecProtocol> protocol) {
    SecQuery query{
        {SecKey::itemClass, SecItemClass::genericPassword},
        {SecKey::service, service},
        {SecKey::account, account},
    };
    // Without a protocol the key is left out of the query altogether; only the lookups of the
    // Sparkle tool's own key pass one.
    if (protocol)
        query[SecKey::protocol] = *protocol;
    return query;
}

/// The refusals that read, add and update report alike; returns for any other status.
void throwIfRefused(OSStatus status) {
    // Callers run this before throwing their own kind, so that a refusal keeps its specific
    // meaning instead of becoming a plain store, update or unknown error.
    switch (status) {
    case errSecAuthFailed:
        throw KeychainError::authenticationFailed();
    case errSecUserCanceled:
        throw KeychainError::userCanceled();
    case errSecInteractionNotAllowed:
        throw KeychainError::interactionNotAllowed();
    case errSecKeychainTimedOut:
        throw KeychainError::timedOut();
    default:
        return;
    }
}

SecBytes bytesOf(std::string_view text) { return SecBytes(text.begin(), text.end()); }

// Signing keys are stored as Base64 text, not raw bytes. Malformed text is reported as a
// KeychainError, so callers have one exception type to handle for both the lookup and the
// decoding.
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
        // The low-level read knows only the account, so the error is rebuilt here with the app's
        // identifier to get the text that says how to store the item. Other kinds pass through
        // unchanged.
        if (error.kind() == KeychainError::Kind::itemNotFound)
            throw KeychainError::itemNotFound(error.account(), bundleIdentifier);
        throw;
    }
}

/// One token waiting for its revocation and when it began to wait: the value of its item, as
/// JSON ({"token": text, "keptAt": date}), so that the oldest is the one to give way.
struct PendingEntry {
    SecretText token;
    std::chrono::system_clock::time_point keptAt;
};

SecBytes encodePending(const PendingEntry& entry) {
    return bytesOf(
        json::dump(json::ObjectWriter().set("token", entry.token).set("keptAt", entry.keptAt).take()));
}

/// Nothing for a value this version cannot read (a newer one's, a damaged one).
std::optional<PendingEntry> decodePending(const SecBytes& data) {
    // Catches every standard exception, since bad JSON, a missing member and a wrong type all mean
    // the same here: the place is occupied by something that cannot be used.
    try {
        const Json value =
            json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        json::ObjectReader reader(value);
        PendingEntry entry{reader.required<SecretText>("token"),
                           reader.required<std::chrono::system_clock::time_point>("keptAt")};
        // The same condition setPendingRevocation demands before storing, so an entry written by
        // this code passes it when read back.
        if (entry.token.empty() || !utf8::isValid(entry.token.reveal()))
            return std::nullopt;
        return entry;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

/// One of the items a pending revocation can take: empty, readable, or held by an entry that
/// this version cannot read (which is left as it is).
struct MacKeyChainStore::PendingSlot {
    std::string account;
    // Separates the two ways of having no entry: false means the place is free, true without an
    // entry means it holds something unreadable and must not be written to.
    bool taken = false;
    std::optional<PendingEntry> entry;
};

MacKeyChainStore& MacKeyChainStore::shared() {
    static MacKeyChainStore store;
    return store;
}

std::string MacKeyChainStore::apiTokenService() { return build::serviceDomain; }

// Turns the status of a lookup into an exception, or returns on success. A missing item is singled
// out first because ifStored, readForApp and readPendingSlots all treat that kind differently from
// other failures.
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
    // Asks for the secret itself; hasSparklePrivateKey leaves this out and so learns only whether
    // the lookup succeeds.
    query[SecKey::returnData] = true;
    std::optional<SecValue> result;
    checkReadStatus(secItemCopyMatching(query, result), account);
    // A lookup can succeed and still yield no byte value. That is reported as undecodable, not as
    // missing, and readPendingSlots relies on the difference to count the place as taken.
    const auto* data = result ? std::get_if<SecBytes>(&*result) : nullptr;
    if (!data)
        throw KeychainError::unableToDecodeData();
    return *data;
}

void MacKeyChainStore::remove(const std::string& service, const std::string& account,
                              std::optional<SecProtocol> protocol) {
    const OSStatus status = secItemDelete(itemQuery(service, account, protocol));
    // Deleting an item that is already gone counts as success, so a delete can be repeated, or
    // race with another program's, without an error.
    if (status == errSecSuccess || status == errSecItemNotFound)
        return;
    throwIfRefused(status);
    throw KeychainError::unknownKeychainError(status);
}

// Stores a value whether or not the item exists. It tries the add first and updates only on a
// duplicate, which avoids a separate existence check that could be out of date by the time of the
// write.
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
    // Anything but a duplicate ends the attempt here; only a duplicate shows that there is an item
    // to update.
    if (added != errSecDuplicateItem) {
        throwIfRefused(added);
        throw KeychainError::unableToStoreItem(added);
    }

    // The attributes are written again with the value, so the label, and for a signing key the
    // public key in the comment, stay in step with the new secret.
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

// Every status other than success gives false, so a refused or timed-out lookup answers the same
// as a missing item, and no exception is thrown for it.
bool MacKeyChainStore::hasSparklePrivateKey(const SparkleAccount& account) const {
    std::optional<SecValue> result;
    return secItemCopyMatching(itemQuery(sparkleToolService, account.name, SecProtocol::ssh), result) ==
           errSecSuccess;
}

SecretText MacKeyChainStore::getAPIToken() const {
    const SecBytes data = getData(apiTokenService(), apiTokenAccount);
    std::string token(data.begin(), data.end());
    // Bytes that are not UTF-8 are reported as an unreadable item, which callers can tell apart
    // from having no token stored.
    if (!utf8::isValid(token))
        throw KeychainError::unableToDecodeData();
    return SecretText(std::move(token));
}

void MacKeyChainStore::setAPIToken(const SecretText& token) {
    // Writes over the item whatever it holds, bytes this version cannot read included. Only a
    // sign-in stores a token: it is the user's own act of replacing the one that could not be
    // read, which every other request refuses to go without.
    if (!utf8::isValid(token.reveal()))
        throw KeychainError::unableToDecodeData();
    addOrUpdate(apiTokenService(), apiTokenAccount, bytesOf(token.reveal()),
                {{SecKey::label, "API token for " + apiTokenService()}});
}

void MacKeyChainStore::deleteAPIToken() { remove(apiTokenService(), apiTokenAccount); }

// Reads every place in order and returns one slot for each, free ones included, so callers can
// look for a token, count unreadable entries or find room from the same result.
std::vector<MacKeyChainStore::PendingSlot> MacKeyChainStore::readPendingSlots() const {
    std::vector<PendingSlot> slots;
    for (std::size_t place = 0; place < pendingRevocationLimit; ++place) {
        PendingSlot slot{pendingAccount(place)};
        try {
            // If getData throws, the next line is skipped and the handler decides whether the
            // place is taken. If it returns, the place is taken even when decodePending yields
            // nothing.
            slot.entry = decodePending(getData(apiTokenService(), slot.account));
            slot.taken = true;
        } catch (const KeychainError& error) {
            // Only these two kinds describe the place itself. Others, such as a timeout, say
            // nothing about its content and are passed on, so an unreachable keychain is not shown
            // as an empty list.
            if (error.kind() != KeychainError::Kind::itemNotFound &&
                error.kind() != KeychainError::Kind::unableToDecodeData)
                throw;
            slot.taken = error.kind() == KeychainError::Kind::unableToDecodeData;
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

// Gives the readable tokens, longest waiting first. Two programs can have stored the same token in
// different places; only the one in the lower place is kept, with its date.
std::vector<SecretText> MacKeyChainStore::getPendingRevocations() const {
    std::vector<PendingEntry> entries;
    for (PendingSlot& slot : readPendingSlots())
        if (slot.entry && std::none_of(entries.begin(), entries.end(), [&](const PendingEntry& kept) {
                return kept.token == slot.entry->token;
            }))
            entries.push_back(std::move(*slot.entry));
    // Places fill wherever there is room, so their order says nothing about age: an entry kept at
    // 09:00 in place 3 comes before one kept at 10:00 in place 1. Equal dates stay in place order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PendingEntry& a, const PendingEntry& b) { return a.keptAt < b.keptAt; });
    std::vector<SecretText> tokens;
    for (PendingEntry& entry : entries)
        tokens.push_back(std::move(entry.token));
    return tokens;
}

std::size_t MacKeyChainStore::unreadablePendingRevocations() const {
    const std::vector<PendingSlot> slots = readPendingSlots();
    return static_cast<std::size_t>(std::count_if(
        slots.begin(), slots.end(), [](const PendingSlot& slot) { return slot.taken && !slot.entry; }));
}

// Keeps a token until it is revoked, and reports noRoom instead of replacing an entry when no
// place can be had.
PendingRevocationKept MacKeyChainStore::setPendingRevocation(const SecretText& token) {
    // An empty or invalid token would be stored as an entry decodePending rejects, and
    // deletePendingRevocation, which matches readable tokens only, could then never free its
    // place.
    if (token.empty() || !utf8::isValid(token.reveal()))
        throw KeychainError::unableToDecodeData();
    const std::vector<PendingSlot> slots = readPendingSlots();
    // All places are searched before any add, so keeping a token again neither uses a second place
    // nor changes its date.
    for (const PendingSlot& slot : slots)
        if (slot.entry && slot.entry->token == token)
            return PendingRevocationKept::added;
    const PendingEntry entry{token, std::chrono::system_clock::now()};
    const SecQuery attributes{{SecKey::label, "API token to end at " + apiTokenService()}};
    // An add never replaces: a place taken by another program meanwhile is left to it.
    for (const PendingSlot& slot : slots) {
        if (slot.taken)
            continue;
        SecQuery add = itemQuery(apiTokenService(), slot.account, std::nullopt);
        add[SecKey::valueData] = encodePending(entry);
        for (const auto& [key, value] : attributes)
            add[key] = value;
        const OSStatus added = secItemAdd(add);
        if (added == errSecSuccess)
            return PendingRevocationKept::added;
        // A duplicate means the place was filled after the slots were read, so the loop moves on:
        // if place 2 looked free but has been taken, place 3 is tried next. Any other failure
        // stops the search.
        if (added != errSecDuplicateItem) {
            throwIfRefused(added);
            throw KeychainError::unableToStoreItem(added);
        }
    }
    // Every place is taken: none is given up, since each holds a token that may still work.
    return PendingRevocationKept::noRoom;
}

// Goes on after a match, because the same token may sit in more than one place. A token that is
// not found is no error.
void MacKeyChainStore::deletePendingRevocation(const SecretText& token) {
    for (const PendingSlot& slot : readPendingSlots())
        if (slot.entry && slot.entry->token == token)
            remove(apiTokenService(), slot.account);
}

SecretBytes MacKeyChainStore::getSparklePrivateKey(const std::string& bundleIdentifier) const {
    return decodeKey(
        readForApp(bundleIdentifier, [&] { return getData(keyService(bundleIdentifier), keyAccount); }));
}

void MacKeyChainStore::setSparklePrivateKey(const SecretBytes& privateKeyData,
                                            const std::vector<std::uint8_t>& publicKeyData,
                                            const std::string& bundleIdentifier) {
    // The public key goes into the item's comment as Base64, apart from the secret value, which
    // holds the private key alone.
    const SecQuery attributes{
        {SecKey::isSensitive, true},
        {SecKey::isPermanent, true},
        {SecKey::label, "Private key for signing Sparkle updates (" + bundleIdentifier + ")"},
        {SecKey::description, std::string("private key")},
        {SecKey::comment, base64Encode(publicKeyData)},
    };
    // Encoded as Base64 because getSparklePrivateKey passes the stored value through decodeKey.
    addOrUpdate(keyService(bundleIdentifier), keyAccount, bytesOf(base64Encode(privateKeyData.reveal())),
                attributes);
}

void MacKeyChainStore::deleteSparklePrivateKey(const std::string& bundleIdentifier) {
    remove(keyService(bundleIdentifier), keyAccount);
}

S3Credentials MacKeyChainStore::getS3Credentials(const std::string& bundleIdentifier) const {
    const SecBytes data =
        readForApp(bundleIdentifier, [&] { return getData(s3Service(bundleIdentifier), s3Account); });
    // The read stays outside this block, so a missing item or a refusal keeps its KeychainError;
    // only a value that was fetched but cannot be parsed or decoded becomes the
    // unreadable-credentials error.
    try {
        return json::decode<S3Credentials>(
            json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    } catch (const std::exception& error) {
        // Not "no access key": the item is there, and stays as it is.
        throw unreadableS3Credentials(bundleIdentifier, error.what());
    }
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
