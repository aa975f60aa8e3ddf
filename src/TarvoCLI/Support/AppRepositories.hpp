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

/// Why the app `bundleIdentifier` may not publish to `configuration`'s appcast: another stored
/// self-hosted app already has it as its feed, and Sparkle would offer that app's users this
/// app's builds. Nothing when no other app has it.
std::optional<std::string> sharedFeedRefusal(const LocalAppRepository& apps,
                                             const S3Configuration& configuration,
                                             const std::string& bundleIdentifier);
/// The same over a list of stored apps.
std::optional<std::string> sharedFeedRefusal(const std::vector<LocalApp>& apps,
                                             const S3Configuration& configuration,
                                             const std::string& bundleIdentifier);

} // namespace AppRepositories
} // namespace tarvo
