#pragma once

// The one way every command finds the user's apps: the service's through ServerAppRepository,
// the self-hosted ones through LocalAppRepository over the shared settings and the keychain.

#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"

namespace tarvo {

struct CommandEnvironment;
class DependencyContainer;

namespace AppRepositories {

/// The service-hosted apps over the container's client.
ServerAppRepository server(const DependencyContainer& container);
/// The self-hosted apps in `settings`, with the environment's keychain.
LocalAppRepository local(CommandEnvironment& environment,
                         std::shared_ptr<StorageControllerProtocol> settings);

} // namespace AppRepositories
} // namespace tarvo
