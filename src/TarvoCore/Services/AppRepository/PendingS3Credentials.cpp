/*
 * Keeps a list of bundle identifiers under one settings key as a journal around storing an S3
 * access key. The constructor adds the identifier, done() takes it out, and one that is still
 * there has an outcome to be worked out. settleOne does that by asking the stored app list, and
 * both the destructor and settle go through it. The keychain item is deleted before the record is
 * erased, so a deletion that fails leaves the record for another attempt.
 */
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/SetupTurn.hpp"
#include "TarvoCore/Services/Storage/StoredList.hpp"

#include <algorithm>
#include <exception>
#include <vector>

namespace tarvo {

namespace {

using Recorded = std::vector<std::string>;

// Only no leads to deleting a key, so a doubtful answer needs its own value and must not be folded
// into no.
enum class Holding { no, yes, unknown };

/// Whether the stored list of self-hosted apps holds an app of this bundle identifier. An entry
/// this version cannot read holds it unless it names another identifier.
Holding listHolds(const StorageControllerProtocol& storage, const std::string& bundleIdentifier) {
    const auto list = StoredList<LocalApp>::read(storage.data(LocalAppRepository::storageKey));
    if (list.unreadable())
        return Holding::unknown;
    const std::vector<LocalApp> apps = list.readable();
    if (std::ranges::any_of(apps,
                            [&](const LocalApp& app) { return app.bundleIdentifier == bundleIdentifier; }))
        return Holding::yes;
    // An entry that names nothing only raises the doubt, and the loop goes on because a later
    // entry may still give yes. With one nameless entry followed by one naming "a", asking for "a"
    // gives yes and asking for "b" stays unknown.
    Holding holding = Holding::no;
    for (const std::string& entry : list.unreadableEntries()) {
        const std::optional<std::string> named = LocalAppRepository::namedBundleIdentifier(entry);
        if (!named)
            holding = Holding::unknown;
        else if (*named == bundleIdentifier)
            return Holding::yes;
    }
    return holding;
}

void forget(StorageControllerProtocol& storage, const std::string& bundleIdentifier) {
    storage.change<Recorded>(PendingS3Credentials::storageKey, [&](std::optional<Recorded>& recorded) {
        if (!recorded)
            return;
        // Erases every equal element, and an identifier that is not in the list changes nothing.
        std::erase(*recorded, bundleIdentifier);
        if (recorded->empty())
            recorded.reset();
    });
}

bool isRecorded(const StorageControllerProtocol& storage, const std::string& bundleIdentifier) {
    const std::optional<Recorded> recorded = storage.get<Recorded>(PendingS3Credentials::storageKey);
    return recorded && std::ranges::find(*recorded, bundleIdentifier) != recorded->end();
}

} // namespace

PendingS3Credentials::PendingS3Credentials(StorageControllerProtocol& storage, KeyChainStore& keyChain,
                                           std::string bundleIdentifier)
    : storage_(storage), keyChain_(keyChain), bundleIdentifier_(std::move(bundleIdentifier)) {
    // Looking and adding happen inside one change call, and an identifier already there is not
    // added twice: ["a"] stays ["a"] for "a" and becomes ["a", "b"] for "b".
    storage_.change<Recorded>(storageKey, [&](std::optional<Recorded>& recorded) {
        if (!recorded)
            recorded.emplace();
        if (std::ranges::find(*recorded, bundleIdentifier_) == recorded->end())
            recorded->push_back(bundleIdentifier_);
    });
}

PendingS3Credentials::~PendingS3Credentials() {
    if (done_)
        return;
    // An exception that leaves a destructor ends the program, so failures to settle stop here.
    try {
        settleOne(storage_, keyChain_, bundleIdentifier_);
    } catch (const std::exception& error) {
        Log("apps").info("The S3 access key of {} is left for a later run to settle: {}", bundleIdentifier_,
                         error.what());
    } catch (...) {
    }
}

void PendingS3Credentials::done() {
    // Set before the store is touched, so the destructor does not settle again even when forget
    // throws.
    done_ = true;
    try {
        forget(storage_, bundleIdentifier_);
    } catch (const std::exception& error) {
        Log("apps").info("The record of {}'s S3 access key stays: {}", bundleIdentifier_, error.what());
    }
}

void PendingS3Credentials::settleOne(StorageControllerProtocol& storage, KeyChainStore& keyChain,
                                     const std::string& bundleIdentifier) {
    // The record is what permits deleting the key. settle walks a copy of the list read earlier,
    // so a setup may have finished and dropped its record since.
    if (!isRecorded(storage, bundleIdentifier))
        return;
    switch (listHolds(storage, bundleIdentifier)) {
    case Holding::unknown:
        return; // kept, key and record, until the list can be read
    case Holding::no:
        try {
            keyChain.deleteS3Credentials(bundleIdentifier);
        } catch (const KeychainError& error) {
            // A missing key is the wanted end state, for instance when the run was cut before
            // writing it. Other errors leave here, ahead of forget, and so keep the record.
            if (error.kind() != KeychainError::Kind::itemNotFound)
                throw;
        }
        break;
    case Holding::yes:
        break;
    }
    forget(storage, bundleIdentifier);
}

void PendingS3Credentials::check(const StorageControllerProtocol& storage) {
    // The value is dropped, since only the throw of a failed read matters.
    storage.get<Recorded>(storageKey);
}

void PendingS3Credentials::settle(StorageControllerProtocol& storage, KeyChainStore& keyChain) {
    std::optional<Recorded> recorded;
    try {
        recorded = storage.get<Recorded>(storageKey);
    } catch (const std::exception& error) {
        // Kept as it is, every key with it; a setup says so before it asks for anything (check).
        Log("apps").error("{}", error.what());
        return;
    }
    if (!recorded)
        return;
    for (const std::string& bundleIdentifier : *recorded) {
        // The try sits inside the loop so that one identifier that fails does not keep the rest
        // from being settled.
        try {
            // A turn that is taken is a setup still storing this app: it settles its own record.
            const SetupTurn turn(bundleIdentifier, {}, std::chrono::milliseconds(0));
            settleOne(storage, keyChain, bundleIdentifier);
        } catch (const std::exception& error) {
            Log("apps").info("The S3 access key of {} was not settled now: {}", bundleIdentifier,
                             error.what());
        }
    }
}

} // namespace tarvo
