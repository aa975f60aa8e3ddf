#pragma once

// The one way every command finds the user's apps: the service's through ServerAppRepository,
// the self-hosted ones through LocalAppRepository over the shared settings and the keychain.

#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"

#include <optional>
#include <string>

namespace tarvo {

class APIClient;
struct CommandEnvironment;

namespace AppRepositories {

/// The service-hosted apps over the client (a container's).
ServerAppRepository server(std::shared_ptr<APIClient> apiClient);
/// The self-hosted apps in `settings`, with the environment's keychain.
LocalAppRepository local(CommandEnvironment& environment,
                         std::shared_ptr<StorageControllerProtocol> settings);

} // namespace AppRepositories
} // namespace tarvo
