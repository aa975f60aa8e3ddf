#pragma once

// The steps that `releases list`, `update` and `delete` share: their own settings store, the
// keychain and the service client, the repository resolution, and finding one release by the
// identifier typed.

#include "Platform/InterruptCleanup.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"

#include <exception>
#include <functional>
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

/// While it lives, a change of a service-hosted release runs to its answer although a signal asked
/// the run to end, and a forced exit (a second signal) says that `change` may or may not have
/// been made and how to check. Does nothing for a self-hosted app's release.
class ServiceChangeGuard {
public:
    ServiceChangeGuard(const Found& found, const std::string& change, const std::string& bundleId);

private:
    std::optional<interruptCleanup::InterruptionShield> shield_;
    std::optional<interruptCleanup::ForcedExitNote> note_;
};

/// What a failed change of `found.release` left. A failure on the service that does not prove the
/// change was refused (a lost or cut answer, a server error) is settled by reading the app's
/// releases: `inPlace` tells from the release as listed now (nothing once it is gone) whether the
/// change is there. When that read fails, prints that `change` (say "The update of release 1.2")
/// may or may not have happened and how to check, and gives unknown; a plain failure is left to
/// the caller to print.
using Settled = serviceOutcome::Settled;
Settled settleFailedChange(Found& found, Terminal& terminal, const std::exception_ptr& failure,
                           const std::function<bool(const Release*)>& inPlace, const std::string& change,
                           const std::string& bundleId);

} // namespace ReleasesCommandSupport
} // namespace tarvo
