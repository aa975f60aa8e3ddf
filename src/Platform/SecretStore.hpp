#pragma once

// Generic-password items of the user's login keychain, with the four calls of the platform's
// keychain interface (add, update, copy matching, delete) and its status codes. Backed by the
// Secret Service (libsecret): each item keeps its value as the secret and its other attributes
// as the item's label and searchable attributes. There is no fallback: without a reachable
// Secret Service every call answers errSecInteractionNotAllowed.
//
// Every call is bounded: it runs on the one thread that owns the Secret Service connection while
// the caller waits; a wait of a second is told (see setKeychainWaitNotice), a wait past
// keychainWaitLimit() gives up with errSecKeychainTimedOut, and a request to end the run
// (interruptCleanup) ends the wait at once with interruptCleanup::Interrupted. Either way the
// call itself is cancelled. Once a call has been given up, every later call of the process fails
// at once with errSecKeychainTimedOut until the Secret Service answers again, so a run waits one
// limit however often it reads the keychain.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecUserCanceled = -128;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecNoDefaultKeychain = -25307;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
/// This layer's own: the Secret Service did not answer within keychainWaitLimit().
inline constexpr OSStatus errSecKeychainTimedOut = -25330;

/// How long a keychain call waits for the Secret Service: TARVO_KEYCHAIN_TIMEOUT in seconds,
/// 60 by default. Nothing that answers takes that long, but a prompt to unlock the keyring waits
/// for the user, so the limit is not short.
std::chrono::seconds keychainWaitLimit();
/// What either program tells while a keychain call waits.
inline constexpr const char* keychainWaitText = "Waiting for the keychain to answer...";
/// Told, for the calls this thread makes, when one has waited a second (true) and when that
/// wait ends however it ends (false). Empty tells nothing.
void setKeychainWaitNotice(std::function<void(bool waiting)> notice);

/// The keys of a query or attribute map.
enum class SecKey {
    itemClass,
    service,
    account,
    protocol,
    label,
    description,
    comment,
    isSensitive,
    isPermanent,
    valueData,
    returnData,
};

enum class SecItemClass { genericPassword };
enum class SecProtocol { ssh };

using SecBytes = std::vector<std::uint8_t>;
using SecValue = std::variant<bool, std::string, SecBytes, SecItemClass, SecProtocol>;
/// A query, an attribute map or a change set: each key at most once.
using SecQuery = std::map<SecKey, SecValue>;

/// Adds an item from class, service, account, value data and further attributes.
/// errSecDuplicateItem when an item with the same service and account exists.
OSStatus secItemAdd(const SecQuery& attributes);

/// Changes every item that matches `query` (class, service, account, protocol) with the
/// value data and attributes in `changes`. errSecItemNotFound when none matches.
OSStatus secItemUpdate(const SecQuery& query, const SecQuery& changes);

/// Finds the first item that matches; with returnData true, `result` receives its value data.
OSStatus secItemCopyMatching(const SecQuery& query, std::optional<SecValue>& result);

/// Deletes every item that matches. errSecItemNotFound when none does.
OSStatus secItemDelete(const SecQuery& query);

} // namespace tarvo
