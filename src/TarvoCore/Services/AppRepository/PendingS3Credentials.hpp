#pragma once

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace tarvo {

/// The S3 access key of a self-hosted app being set up, written to the keychain before the app
/// joins the list of self-hosted apps. A run cut between the two (killed, or ended by a quit
/// past its bound) would leave a secret that no app names; so the bundle identifier is recorded
/// in the settings before the key is written, and the record goes once the list holds the app.
/// A later run settles what a cut run recorded: the key goes unless the list holds its app.
///
/// The one who writes the key holds the app's SetupTurn from before this is made until after
/// done(): a settling run takes the same turn first, so it never removes the key of a setup
/// that is still storing its app.
class PendingS3Credentials {
public:
    static constexpr const char* storageKey = "pendingS3Credentials";

    /// Records the app; throws what the settings store throws, with nothing written.
    PendingS3Credentials(StorageControllerProtocol& storage, KeyChainStore& keyChain,
                         std::string bundleIdentifier);
    /// Without done() (the key or the app could not be stored): settles the app at once, so a
    /// failed setup leaves no key without its app either. Never throws; what cannot be settled
    /// now stays recorded for a later run.
    ~PendingS3Credentials();
    PendingS3Credentials(const PendingS3Credentials&) = delete;
    PendingS3Credentials& operator=(const PendingS3Credentials&) = delete;

    /// The list holds the app with its key: the record goes (a failure to remove it is left for
    /// a later run, which finds the app and keeps the key).
    void done();

    /// Settles every recorded app whose SetupTurn is free: its key is removed when the list of
    /// self-hosted apps does not hold it, and its record goes. An app the list may hold (one in
    /// it, or an entry that cannot be read and may be its) keeps its key; a list that cannot be
    /// read at all keeps every key and record. An app whose turn another run holds is passed
    /// over. Blocks on the keychain: run away from the UI thread. Never throws.
    static void settle(StorageControllerProtocol& storage, KeyChainStore& keyChain);
    /// Throws what the settings store throws when the record cannot be read (a setup could not
    /// record its key): for a setup to say so before it asks for anything.
    static void check(const StorageControllerProtocol& storage);

private:
    /// The app's record settled, the caller holding its turn.
    static void settleOne(StorageControllerProtocol& storage, KeyChainStore& keyChain,
                          const std::string& bundleIdentifier);

    StorageControllerProtocol& storage_;
    KeyChainStore& keyChain_;
    std::string bundleIdentifier_;
    bool done_ = false;
};

} // namespace tarvo
