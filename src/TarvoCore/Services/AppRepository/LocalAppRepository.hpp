#pragma once

#include "KeyChain/KeyChainStore.hpp"
#include "Models/LocalApp.hpp"
#include "TarvoCore/Services/AppRepository/AppRepository.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

/// A change refused because the S3 destination it gives an app is already another app's feed:
/// Sparkle would offer that app's users this app's builds. The text names the other app.
class SharedFeedError : public Error {
public:
    using Error::Error;
};

/// The stored self-hosted app of a bundle identifier is there but cannot be read (a newer
/// version's entry, a damaged one, or a list that cannot be read at all): it holds that bundle
/// identifier, so nothing may set it up again or write over its keys. The text says how to
/// remove it.
class UnreadableAppError : public Error {
public:
    using Error::Error;
};

/// The user's self-hosted apps: the list under "localApps" in the settings store, each app's
/// releases read from its appcast with the S3 access key from the keychain. Every operation
/// reads the list anew; the writing ones read, change and write it as one step under the
/// settings store's lock, so writers in several programs at once lose none of each other's apps.
/// An app stored in a form this version cannot read is kept through every change.
class LocalAppRepository final : public AppRepository<LocalApp> {
public:
    /// Opens an app's storage; by default its S3 bucket.
    using StorageOpener =
        std::function<std::shared_ptr<AppcastStorageProvider>(const S3Configuration&, const S3Credentials&)>;

    static constexpr const char* storageKey = "localApps";

    LocalAppRepository(std::shared_ptr<StorageControllerProtocol> storageController,
                       std::shared_ptr<const KeyChainStore> keyChain, StorageOpener openStorage = {});

    /// The stored apps that can be read, without releases; nothing stored is an empty list.
    /// An entry this version cannot read is left out here and kept in the store as it is.
    std::vector<LocalApp> listStored() const;
    /// The stored list entry by entry, with what could not be read.
    StoredList<LocalApp> storedList() const;
    /// Says how many stored apps (or that the whole list) could not be read.
    std::optional<std::string> unreadableNotice() const override;
    /// The first stored app with exactly this bundle identifier, without releases; nothing when
    /// none is stored. Throws UnreadableAppError when none can be read but the list may hold one
    /// (see refuseUnreadable).
    std::optional<LocalApp> fetchStored(const std::string& bundleIdentifier) const;
    /// Throws UnreadableAppError when the stored list cannot be read at all, or an entry that
    /// cannot be read names this bundle identifier.
    void refuseUnreadable(const std::string& bundleIdentifier) const;
    /// The bundle identifier that `entry`, the stored text of an entry this version cannot read,
    /// names; nothing when it names none.
    static std::optional<std::string> namedBundleIdentifier(const std::string& entry);

    /// The stored apps in stored order, each with its releases. The appcasts are read at the same
    /// time; the first failure among them fails the whole list at once, without waiting for the
    /// other reads, which end on their own in the background.
    std::vector<LocalApp> list() override;
    /// The same; an app whose S3 access key the keychain holds but cannot give (an item that
    /// cannot be read, a keychain that does not answer) is listed without releases, and
    /// `notices` tells which and why. An app without an access key lists without a word.
    std::vector<LocalApp> listWithNotices(std::vector<std::string>& notices) override;
    /// Throws AppRepositoryError::storageError for a bundle identifier that is not stored, and
    /// what the keychain throws for an access key it holds but cannot give.
    LocalApp fetch(const std::string& bundleIdentifier) override;
    /// Appends the app; no check for a readable one with the same id or bundle identifier, but
    /// an entry that cannot be read and names its bundle identifier refuses it (UnreadableAppError).
    LocalApp create(const LocalApp& app) override;
    /// Appends the app unless an entry that cannot be read names its bundle identifier
    /// (UnreadableAppError) or `admit`, given the list as stored, throws: the check and the
    /// write are one step of the settings store, so another program's app stored meanwhile is
    /// seen. Nothing is written when it throws.
    LocalApp create(const LocalApp& app, const std::function<void(const std::vector<LocalApp>&)>& admit);
    /// Appends the app unless another stored app has its feed (SharedFeedError) or `admit`
    /// (given the list as stored) throws, all in one step of the settings store. `admit` runs
    /// last, so what it stores for the app is stored only for an app that is appended unless
    /// the write of the list itself fails.
    LocalApp createChecked(const LocalApp& app,
                           const std::function<void(const std::vector<LocalApp>&)>& admit = {});
    /// Replaces the first app with the same id in place and writes the list;
    /// AppRepositoryError::appNotFound, with nothing written, without one.
    LocalApp update(const LocalApp& app) override;
    /// Lets `edit` change the stored app with this id, as it is stored at that moment, and writes
    /// it, in one step of the settings store: another program's change of another member, made
    /// meanwhile, stays. An edit that gives the app another app's feed is refused
    /// (SharedFeedError); an app that is no longer stored is AppRepositoryError::appNotFound.
    /// Nothing is written when it throws. Returns the app as written.
    LocalApp change(const Uuid& id, const std::function<void(LocalApp&)>& edit) override;
    /// Removes every app with the app's id. Its keys, settings and bucket stay.
    void remove(const LocalApp& app) override;

    /// Why `configuration` may not be the feed of the app `bundleIdentifier`: another app among
    /// `apps` (with another bundle identifier) writes the same appcast object or serves its feed
    /// at the same public link, however either is spelled. Nothing when none does. With
    /// `before`, the configuration being changed, an app that already shared it is passed over:
    /// a change refuses only what it brings about.
    static std::optional<std::string> sharedFeedRefusal(const std::vector<LocalApp>& apps,
                                                        const S3Configuration& configuration,
                                                        const std::string& bundleIdentifier,
                                                        const S3Configuration* before = nullptr);

private:
    /// The error for the unreadable entry of `bundleIdentifier`, or for a list that cannot be
    /// read at all (`wholeList`).
    UnreadableAppError unreadableApp(const std::string& bundleIdentifier, bool wholeList) const;
    void refuseUnreadable(const StoredList<LocalApp>& list, const std::string& bundleIdentifier) const;
    /// Only the entries: whether the list is one is not asked.
    void refuseUnreadableEntry(const StoredList<LocalApp>& list, const std::string& bundleIdentifier) const;

    /// The app's releases from its appcast; none when the keychain has no access key for it.
    std::vector<Release> fetchReleases(const LocalApp& app) const;
    /// Opens the app's storage; nothing when the keychain has no access key for it. An access
    /// key that is there but cannot be read fails (the store's own text, naming the item).
    std::shared_ptr<AppcastStorageProvider> openStorage(const LocalApp& app) const;
    static std::vector<Release> readReleases(const LocalApp& app,
                                             const std::shared_ptr<AppcastStorageProvider>& storage);
    /// Reads the list, lets `edit` change it and writes it, as one step of the settings store.
    /// Entries that cannot be read stay where they are; a stored value that is no list at all
    /// is not written over (UnreadableStoredValueError).
    void changeStored(const std::function<void(StoredList<LocalApp>&)>& edit);

    std::shared_ptr<StorageControllerProtocol> storageController_;
    std::shared_ptr<const KeyChainStore> keyChain_;
    StorageOpener openStorage_;
};

} // namespace tarvo
