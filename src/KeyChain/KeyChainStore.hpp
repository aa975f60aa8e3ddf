#pragma once

// The system's secrets in the user's keychain: the API token, the tokens of sign-outs that could
// not end them at the service yet, each app's Ed25519 update key and each app's S3 access key,
// plus a read of the key that Sparkle's own key tool keeps. Every operation throws
// KeychainError; itemNotFound alone means that nothing is stored.

#include "Models/S3Credentials.hpp"
#include "Models/Secret.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

/// The account of an item of Sparkle's own key tool; its argument form keeps the read of that item
/// apart from the read of an app's key, which takes a bundle identifier.
struct SparkleAccount {
    std::string name = "ed25519";
};

/// What keeping a token for a later revocation did.
enum class PendingRevocationKept {
    added,  ///< kept (or kept already)
    noRoom, ///< not kept: every place holds another token (or an entry this version cannot read),
            ///< and none is given up while it may still work
};

class KeyChainStore {
public:
    /// How many tokens wait for their revocation at most: one per sign-out that could not reach
    /// the service, each one ended by the next sign-out that can.
    static constexpr std::size_t pendingRevocationLimit = 4;

    virtual ~KeyChainStore() = default;

    /// Sparkle's own key item (its service, the SSH protocol, this account): the key bytes.
    virtual SecretBytes getSparklePrivateKey(const SparkleAccount& account) const = 0;
    virtual SecretText getAPIToken() const = 0;
    virtual void setAPIToken(const SecretText& token) = 0;
    virtual void deleteAPIToken() = 0;
    /// API tokens that a sign-out removed from this computer but could not end at the service
    /// (no answer, or not one that settles it), oldest first, each once.
    virtual std::vector<SecretText> getPendingRevocations() const = 0;
    /// Keeps `token` among them until deletePendingRevocation(token); never in the place of another.
    virtual PendingRevocationKept setPendingRevocation(const SecretText& token) = 0;
    /// Forgets `token`; one that is not kept is no error.
    virtual void deletePendingRevocation(const SecretText& token) = 0;
    /// How many places for them hold an entry this version cannot read (a newer version's, a
    /// damaged one): each may hold a token that still works.
    virtual std::size_t unreadablePendingRevocations() const { return 0; }
    /// The app's stored key form (seed or legacy form), not checked here.
    virtual SecretBytes getSparklePrivateKey(const std::string& bundleIdentifier) const = 0;
    virtual void setSparklePrivateKey(const SecretBytes& privateKeyData,
                                      const std::vector<std::uint8_t>& publicKeyData,
                                      const std::string& bundleIdentifier) = 0;
    virtual void deleteSparklePrivateKey(const std::string& bundleIdentifier) = 0;
    virtual S3Credentials getS3Credentials(const std::string& bundleIdentifier) const = 0;
    virtual void setS3Credentials(const S3Credentials& credentials, const std::string& bundleIdentifier) = 0;
    virtual void deleteS3Credentials(const std::string& bundleIdentifier) = 0;

    /// Sparkle's own key under its usual account, "ed25519".
    SecretBytes getSparklePrivateKey() const { return getSparklePrivateKey(SparkleAccount{}); }

    /// Whether Sparkle's own key item can be offered for import. A store that can look an item up
    /// without loading its secret says so from the lookup alone; this form reads the key, so a
    /// value that does not decode counts as none. Never throws.
    virtual bool hasSparklePrivateKey(const SparkleAccount& account) const {
        try {
            getSparklePrivateKey(account);
            return true;
        } catch (...) {
            return false;
        }
    }
    bool hasSparklePrivateKey() const { return hasSparklePrivateKey(SparkleAccount{}); }
};

/// The pending revocations of a keychain in memory (tests, previews), with the real one's bound.
struct PendingRevocationList {
    std::vector<SecretText> tokens;

    PendingRevocationKept add(const SecretText& token) {
        if (std::find(tokens.begin(), tokens.end(), token) != tokens.end())
            return PendingRevocationKept::added;
        if (tokens.size() >= KeyChainStore::pendingRevocationLimit)
            return PendingRevocationKept::noRoom;
        tokens.push_back(token);
        return PendingRevocationKept::added;
    }
    void remove(const SecretText& token) { std::erase(tokens, token); }
};

} // namespace tarvo
