#pragma once

// Where the releases of a bundle identifier live: a stored self-hosted app's appcast wins over
// the service, which is asked only when no such app is stored.

#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {

class APIClient;
class KeyChainStore;
class StorageControllerProtocol;

/// The release repository of the app: over its S3 storage and the access key from the keychain
/// for a stored self-hosted app (no request is sent yet), else over the service's app with that
/// bundle identifier (one request). Every failure is passed on unchanged. `lockWaitNotice` is
/// told when an edit of a self-hosted app's appcast waits for another one's lock.
std::unique_ptr<ReleaseRepository>
resolveReleaseRepository(const std::string& bundleId, std::shared_ptr<StorageControllerProtocol> storage,
                         std::shared_ptr<KeyChainStore> keychain, std::shared_ptr<APIClient> apiClient,
                         std::function<void(bool waiting)> lockWaitNotice = {});

/// The releases of the resolved repository, in its order, entry by entry.
json::PartialList<Release> fetchReleases(const std::string& bundleId,
                                         std::shared_ptr<StorageControllerProtocol> storage,
                                         std::shared_ptr<KeyChainStore> keychain,
                                         std::shared_ptr<APIClient> apiClient);

} // namespace tarvo
