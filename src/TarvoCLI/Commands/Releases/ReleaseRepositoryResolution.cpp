/*
 * Chooses where an app's releases are read and changed, and hands that place back behind the
 * common repository interface. A stored local app gives a repository over its S3 appcast; without
 * one, the service is asked for the app, and the id it answers with selects the releases. The
 * listing helper goes through the same choice, so a listing and a later edit look in the same
 * place.
 */
#include "TarvoCLI/Commands/Releases/ReleaseRepositoryResolution.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

namespace tarvo {

std::unique_ptr<ReleaseRepository>
resolveReleaseRepository(const std::string& bundleId, std::shared_ptr<StorageControllerProtocol> storage,
                         std::shared_ptr<KeyChainStore> keychain, std::shared_ptr<APIClient> apiClient,
                         std::function<void(bool waiting)> lockWaitNotice) {
    // `storage` is used up here, but `keychain` is copied, because the access key is still to be
    // read from it.
    const LocalAppRepository localApps(std::move(storage), keychain);
    if (std::optional<LocalApp> app = localApps.fetchStored(bundleId)) {
        const S3Configuration& configuration = app->storage.s3;
        // Only the keychain's access key: the options and variables of `release` play no part here.
        const S3Credentials credentials = keychain->getS3Credentials(bundleId);
        // The notice has to be set while the concrete storage type is at hand: the next statement
        // moves the pointer into the repository.
        auto s3 = std::make_shared<S3AppcastStorage>(configuration, credentials);
        s3->setLockWaitNotice(std::move(lockWaitNotice));
        return std::make_unique<AppcastReleaseRepository>(App(*app), std::move(s3),
                                                          configuration.publicBaseURL);
    }
    // The client is copied here and moved only below. A failed fetch throws, so no repository is
    // built without an app id.
    const ServerApp app = AppRepositories::server(apiClient).fetch(bundleId);
    return std::make_unique<ServerReleaseRepository>(std::move(apiClient), app.id);
}

json::PartialList<Release> fetchReleases(const std::string& bundleId,
                                         std::shared_ptr<StorageControllerProtocol> storage,
                                         std::shared_ptr<KeyChainStore> keychain,
                                         std::shared_ptr<APIClient> apiClient) {
    // No lock notice is passed, so the empty default applies.
    return resolveReleaseRepository(bundleId, std::move(storage), std::move(keychain), std::move(apiClient))
        ->listEntries();
}

} // namespace tarvo
