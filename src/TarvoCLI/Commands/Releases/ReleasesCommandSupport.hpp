#pragma once

// The steps that `releases list`, `update` and `delete` share: their own settings store, the
// keychain and the service client, the repository resolution, and finding one release by the
// identifier typed.

#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

class APIClient;
class KeyChainStore;
class StorageControllerProtocol;
class Terminal;
struct CommandEnvironment;

namespace ReleasesCommandSupport {

struct Services {
    std::shared_ptr<StorageControllerProtocol> settings;
    std::shared_ptr<KeyChainStore> keychain;
    std::shared_ptr<APIClient> apiClient;
};

Services open(CommandEnvironment& environment);

struct Found {
    std::unique_ptr<ReleaseRepository> repository;
    Release release;
};

/// Resolves the app's repository, then checks `id` and finds the first listed release with it.
/// On failure prints one error line (a failed call after `failurePrefix`) and gives nothing.
std::optional<Found> findRelease(CommandEnvironment& environment, Terminal& terminal, const std::string& id,
                                 const std::string& bundleId, std::string_view failurePrefix);

} // namespace ReleasesCommandSupport
} // namespace tarvo
