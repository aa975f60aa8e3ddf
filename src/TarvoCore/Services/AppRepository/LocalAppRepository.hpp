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

/// The user's self-hosted apps: the list under "localApps" in the settings store, each app's
/// releases read from its appcast with the S3 access key from the keychain. Every operation
/// reads the list anew; the writing ones read, change and write it as one step under the
/// settings store's lock, so writers in several programs at once lose none of each other's apps.
class LocalAppRepository final : public AppRepository<LocalApp> {
public:
    /// Opens an app's storage; by default its S3 bucket.
    using StorageOpener =
        std::function<std::shared_ptr<AppcastStorageProvider>(const S3Configuration&, const S3Credentials&)>;

    static constexpr const char* storageKey = "localApps";

    LocalAppRepository(std::shared_ptr<StorageControllerProtocol> storageController,
                       std::shared_ptr<const KeyChainStore> keyChain, StorageOpener openStorage = {});

    /// The stored apps, without releases; missing or undecodable data is an empty list.
    std::vector<LocalApp> listStored() const;
    /// The first stored app with exactly this bundle identifier, without releases.
    std::optional<LocalApp> fetchStored(const std::string& bundleIdentifier) const;

    /// The stored apps in stored order, each with its releases. The appcasts are read at the same
    /// time; the first failure among them fails the whole list at once, without waiting for the
    /// other reads, which end on their own in the background.
    std::vector<LocalApp> list() override;
    /// Throws AppRepositoryError::storageError for a bundle identifier that is not stored.
    LocalApp fetch(const std::string& bundleIdentifier) override;
    /// Appends the app; no check for one with the same id or bundle identifier.
    LocalApp create(const LocalApp& app) override;
    /// Appends the app unless `admit`, given the list as stored, throws: the check and the
    /// write are one step of the settings store, so another program's app stored meanwhile is
    /// seen. Nothing is written when it throws.
    LocalApp create(const LocalApp& app, const std::function<void(const std::vector<LocalApp>&)>& admit);
    /// Replaces the first app with the same id in place and writes the list;
    /// AppRepositoryError::appNotFound, with nothing written, without one.
    LocalApp update(const LocalApp& app) override;
    /// Removes every app with the app's id. Its keys, settings and bucket stay.
    void remove(const LocalApp& app) override;

private:
    /// The app's releases from its appcast; none when the keychain has no readable access key.
    std::vector<Release> fetchReleases(const LocalApp& app) const;
    /// Opens the app's storage, or nothing without readable credentials.
    std::shared_ptr<AppcastStorageProvider> openStorage(const LocalApp& app) const;
    static std::vector<Release> readReleases(const LocalApp& app,
                                             const std::shared_ptr<AppcastStorageProvider>& storage);
    /// Reads the list, lets `edit` change it and writes it, as one step of the settings store.
    void changeStored(const std::function<void(std::vector<LocalApp>&)>& edit);

    std::shared_ptr<StorageControllerProtocol> storageController_;
    std::shared_ptr<const KeyChainStore> keyChain_;
    StorageOpener openStorage_;
};

} // namespace tarvo
