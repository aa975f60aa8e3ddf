#include "TarvoCLI/Commands/Releases/ReleasesCommandSupport.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoCLI/Commands/Releases/ReleaseRepositoryResolution.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <algorithm>

namespace tarvo::ReleasesCommandSupport {

using namespace ServiceCommandSupport;

Services open(CommandEnvironment& environment) {
    Services services{.settings = environment.openSettings(), .keychain = environment.openKeyChain()};
    services.apiClient = environment.makeContainer()->apiClient();
    return services;
}

std::optional<Found> findRelease(CommandEnvironment& environment, Terminal& terminal, const std::string& id,
                                 const std::string& bundleId, std::string_view failurePrefix) {
    Services services = open(environment);
    Found found;
    try {
        // An edit behind another one's write of the appcast says why it stands still.
        found.repository = resolveReleaseRepository(
            bundleId, services.settings, services.keychain, services.apiClient, [&terminal](bool waiting) {
                if (waiting)
                    printNote(terminal, std::string(AppcastStorageProvider::lockWaitText) + "...");
            });
    } catch (const std::exception& failure) {
        printFailure(terminal, failurePrefix, failure);
        return std::nullopt;
    }
    // Checked only now: for an app that cannot be resolved, that failure is the one to tell.
    const std::optional<Uuid> releaseId = Uuid::parse(id);
    if (!releaseId) {
        printError(terminal, "Invalid release ID: " + id);
        return std::nullopt;
    }
    std::vector<Release> releases;
    try {
        releases = found.repository->list();
    } catch (const std::exception& failure) {
        printFailure(terminal, failurePrefix, failure);
        return std::nullopt;
    }
    auto match = std::find_if(releases.begin(), releases.end(),
                              [&](const Release& release) { return release.id == *releaseId; });
    if (match == releases.end()) {
        printError(terminal, "Release " + id + " not found for " + bundleId + ".");
        return std::nullopt;
    }
    found.release = std::move(*match);
    return found;
}

namespace {

bool onService(const Found& found) { return dynamic_cast<ServerReleaseRepository*>(found.repository.get()); }

} // namespace

ServiceChangeGuard::ServiceChangeGuard(const Found& found, const std::string& change,
                                       const std::string& bundleId) {
    if (!onService(found))
        return;
    shield_.emplace();
    note_.emplace("Stopped while waiting for the service's answer: " + change +
                  " may or may not have been made. Check with " +
                  serviceOutcome::releasesListCommand(bundleId) + ".");
}

Settled settleFailedChange(Found& found, Terminal& terminal, const std::exception_ptr& failure,
                           const std::function<bool(const Release*)>& inPlace, const std::string& change,
                           const std::string& bundleId) {
    // Only the service's releases are settled here; a self-hosted feed's writes settle their own.
    if (!onService(found) || serviceOutcome::provesNotApplied(failure))
        return Settled::notApplied;
    std::vector<Release> releases;
    try {
        releases = found.repository->list();
    } catch (const std::exception& readFailure) {
        printError(terminal, change + " got no answer (" + serviceOutcome::describe(failure) +
                                 "), and the app's releases could not be read afterwards (" +
                                 readFailure.what() + "): it may or may not have been made. Check with " +
                                 serviceOutcome::releasesListCommand(bundleId) + ".");
        return Settled::unknown;
    }
    auto now = std::find_if(releases.begin(), releases.end(),
                            [&](const Release& release) { return release.id == found.release.id; });
    return inPlace(now == releases.end() ? nullptr : &*now) ? Settled::applied : Settled::notApplied;
}

} // namespace tarvo::ReleasesCommandSupport
