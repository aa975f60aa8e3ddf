/*
 * Turns a failed keychain operation into an exception whose text a user can act on. The
 * constructor builds that text once, from the kind, account, status and optional bundle
 * identifier, and hands it to the base class, while the kind, account and status stay readable for
 * callers that branch on them. A missing item of a known app gets advice on how to store it; an S3
 * item that is present but unreadable becomes a DecodingError instead, so it is never mistaken for
 * a missing one.
 */
#include "KeyChain/KeychainError.hpp"

#include "Platform/EnvironmentDuration.hpp"

namespace tarvo {

namespace {

/// What an app's missing item is to the user, and what stores it.
std::string describeMissing(const std::string& account, const std::string& bundleIdentifier) {
    // These two literals have to equal the account names MacKeyChainStore.cpp stores under; with a
    // different spelling the text falls through to the generic sentence at the end.
    if (account == "ed25519")
        return "No Sparkle signing key for " + bundleIdentifier +
               " is in the keychain. `tarvo setup` stores one when it sets the app up; for an app set up "
               "already, import the key in the Tarvo app's Sparkle settings.";
    if (account == "aws-credentials")
        return "No S3 access key for " + bundleIdentifier +
               " is in the keychain. `tarvo setup` stores it when it sets the app up; for an app set up "
               "already, enter it in the Tarvo app's S3 settings.";
    return "The keychain item of " + bundleIdentifier + " was not found.";
}

std::string describe(KeychainError::Kind kind, const std::string& account, OSStatus status,
                     const std::string& bundleIdentifier) {
    using Kind = KeychainError::Kind;
    // A missing item takes this branch only when the caller named an app; with an empty identifier
    // it reaches the switch below, which quotes the account instead.
    if (kind == Kind::itemNotFound && !bundleIdentifier.empty())
        return describeMissing(account, bundleIdentifier);
    // Only the store, update and unknown-error cases append this suffix, so the keyring advice
    // added to it appears in those three texts alone.
    std::string code = " (status " + std::to_string(status) + ")";
    // The one failure a user can mend alone: the Secret Service runs but has no default
    // collection to keep items in.
    if (status == errSecNoDefaultKeychain)
        code += ": there is no default keyring. Create a login keyring (or unlock it) in your desktop's "
                "password and keys manager and try again; the API token can also be given in the "
                "TARVO_TOKEN environment variable";
    switch (kind) {
    case Kind::itemNotFound:
        return "The keychain item for \"" + account + "\" was not found.";
    case Kind::itemAlreadyExists:
        return "The keychain item for \"" + account + "\" already exists.";
    case Kind::unableToStoreItem:
        return "The keychain item could not be stored" + code + ".";
    case Kind::unableToUpdateItem:
        return "The keychain item could not be updated" + code + ".";
    case Kind::unknownKeychainError:
        return "The keychain reported an error" + code + ".";
    case Kind::authenticationFailed:
        return "The keychain refused access: authentication failed.";
    case Kind::userCanceled:
        return "The keychain request was canceled.";
    case Kind::interactionNotAllowed:
        return "The keychain is not available: no keychain service can be reached, or it cannot ask for "
               "access.";
    case Kind::unableToDecodeData:
        return "The keychain item's value could not be read.";
    case Kind::invalidBase64Encoding:
        return "The keychain item's value is not valid Base64.";
    // The limit is read when the exception is built, so the text shows the wait in force at that
    // moment.
    case Kind::timedOut:
        return "The keychain did not answer within " + secondsText(keychainWaitLimit()) +
               ": its service (the keyring daemon) may be stopped, or waiting for an answer to a prompt. "
               "Try again once it answers; TARVO_KEYCHAIN_TIMEOUT sets the limit in seconds.";
    }
    // Each enumerator returns inside the switch, so this line is reached only by a value outside
    // the enumeration.
    return "The keychain reported an error.";
}

} // namespace

// The base class is initialised before the members, so describe() still sees the account before
// std::move empties the parameter.
KeychainError::KeychainError(Kind kind, std::string account, OSStatus status,
                             const std::string& bundleIdentifier)
    : Error(describe(kind, account, status, bundleIdentifier)), kind_(kind), account_(std::move(account)),
      status_(status) {}

DecodingError unreadableS3Credentials(const std::string& bundleIdentifier, const std::string& reason) {
    // Must match the service name that s3Service() builds, because the removal command in the text
    // uses it: "com.example.app" gives "tarvo.s3.com.example.app".
    const std::string item = "tarvo.s3." + bundleIdentifier;
    return DecodingError(
        DecodingError::Kind::dataCorrupted,
        "The S3 access key of " + bundleIdentifier + " in the keychain (the item \"" + item +
            "\") cannot be read (it may come from a newer version of Tarvo, or be damaged: " + reason +
            "); it is kept as it is, and nothing is written over it. Give the key to the "
            "command with --s3-access-key-id and --s3-secret-access-key, or remove the item "
            "(secret-tool clear service " +
            item +
            " account aws-credentials) and enter the key again in the Tarvo app's S3 "
            "settings.");
}

// The text leaves the account out, but account() still returns it. Equality ignores the text, so
// this error equals the one-argument form for the same account.
KeychainError KeychainError::itemNotFound(std::string account, const std::string& bundleIdentifier) {
    return {Kind::itemNotFound, std::move(account), 0, bundleIdentifier};
}

} // namespace tarvo
