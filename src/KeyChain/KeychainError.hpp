#pragma once

#include "Platform/Error.hpp"
#include "Platform/Json.hpp"
#include "Platform/SecretStore.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// A failure of the keychain store. Callers recognise the cases they can explain (chiefly
/// itemNotFound: nothing is stored) and bring their own message; what() is only the generic
/// description for the rest.
class KeychainError : public Error {
public:
    enum class Kind {
        itemNotFound,
        itemAlreadyExists,
        unableToStoreItem,
        unableToUpdateItem,
        unknownKeychainError,
        authenticationFailed,
        userCanceled,
        interactionNotAllowed,
        unableToDecodeData,
        invalidBase64Encoding,
        timedOut,
    };

    static KeychainError itemNotFound(std::string account) {
        return {Kind::itemNotFound, std::move(account), 0};
    }
    /// An app's own item (its update key or its S3 access key) is missing: the text names the
    /// app and how the item gets stored, not the item's internal account.
    static KeychainError itemNotFound(std::string account, const std::string& bundleIdentifier);
    static KeychainError itemAlreadyExists(std::string account) {
        return {Kind::itemAlreadyExists, std::move(account), 0};
    }
    static KeychainError unableToStoreItem(OSStatus status) { return {Kind::unableToStoreItem, {}, status}; }
    static KeychainError unableToUpdateItem(OSStatus status) {
        return {Kind::unableToUpdateItem, {}, status};
    }
    static KeychainError unknownKeychainError(OSStatus status) {
        return {Kind::unknownKeychainError, {}, status};
    }
    static KeychainError authenticationFailed() { return {Kind::authenticationFailed, {}, 0}; }
    static KeychainError userCanceled() { return {Kind::userCanceled, {}, 0}; }
    static KeychainError interactionNotAllowed() { return {Kind::interactionNotAllowed, {}, 0}; }
    static KeychainError unableToDecodeData() { return {Kind::unableToDecodeData, {}, 0}; }
    static KeychainError invalidBase64Encoding() { return {Kind::invalidBase64Encoding, {}, 0}; }
    /// The Secret Service did not answer within keychainWaitLimit().
    static KeychainError timedOut() { return {Kind::timedOut, {}, errSecKeychainTimedOut}; }

    Kind kind() const { return kind_; }
    /// The account of itemNotFound and itemAlreadyExists; empty otherwise.
    const std::string& account() const { return account_; }
    /// The status code of the three status cases; 0 otherwise.
    OSStatus status() const { return status_; }

    bool operator==(const KeychainError& other) const {
        return kind_ == other.kind_ && account_ == other.account_ && status_ == other.status_;
    }

private:
    KeychainError(Kind kind, std::string account, OSStatus status, const std::string& bundleIdentifier = {});

    Kind kind_;
    std::string account_;
    OSStatus status_;
};

/// An app's S3 access key item that is there but cannot be read (a newer version's form, or a
/// damaged one; `reason` says what the decoder met): the one text by which both programs tell
/// it, naming the item and how to replace it, since nothing writes over it unasked.
DecodingError unreadableS3Credentials(const std::string& bundleIdentifier, const std::string& reason);

/// What `read` returns, or nothing when the keychain has no such item. Every other failure is
/// passed on: only a missing item means that nothing is stored.
template <typename Read> auto ifStored(Read read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const KeychainError& error) {
        if (error.kind() == KeychainError::Kind::itemNotFound)
            return std::nullopt;
        throw;
    }
}

} // namespace tarvo
