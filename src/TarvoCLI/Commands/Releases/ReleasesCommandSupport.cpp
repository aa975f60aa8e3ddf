/*
 * Carries the `releases` subcommands from a typed identifier to a loaded release, and from a
 * failed change to a verdict on it. A command first finds the release, then holds a guard while it
 * changes it, and on a failure asks for the change to be settled. Errors met on the way are
 * printed here, apart from a change proved not applied, so a caller given nothing or `unknown`
 * just ends with status 1. The found repository serves both the change and the read that settles
 * it.
 */
#include "TarvoCLI/Commands/Releases/ReleasesCommandSupport.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoCLI/Commands/Releases/ReleaseRepositoryResolution.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <algorithm>

namespace tarvo::ReleasesCommandSupport {

using namespace ServiceCommandSupport;

Services open(CommandEnvironment& environment) {
    Services services{.settings = environment.openSettings(), .keychain = environment.openKeyChain()};
    // The container is a temporary that goes at the end of this statement; the shared pointer
    // keeps the client for the caller.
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
                // The repository may keep this callback, which holds `terminal` by reference, so
                // the terminal must outlive the returned Found. The end of a wait (`waiting`
                // false) prints nothing.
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
    std::optional<Release> match;
    try {
        // A failed lookup throws and gets the caller's prefix; a lookup that merely finds nothing
        // is told apart below with its own message.
        match = found.repository->find(*releaseId);
    } catch (const std::exception& failure) {
        printFailure(terminal, failurePrefix, failure);
        return std::nullopt;
    }
    if (!match) {
        printError(terminal, "Release " + id + " not found for " + bundleId + ".");
        return std::nullopt;
    }
    found.release = std::move(*match);
    return found;
}

namespace {

// The repository's concrete type is the test: the cast gives null for an appcast repository, which
// reads as false.
bool onService(const Found& found) { return dynamic_cast<ServerReleaseRepository*>(found.repository.get()); }

} // namespace

ServiceChangeGuard::ServiceChangeGuard(const Found& found, const std::string& change,
                                       const std::string& bundleId) {
    // Both members stay empty for a self-hosted app, so the guard's end has nothing to undo
    // either.
    if (!onService(found))
        return;
    // The shield goes up before the note. Members are destroyed in reverse order of declaration,
    // so the note is withdrawn while the shield still holds.
    shield_.emplace();
    note_.emplace("Stopped while waiting for the service's answer: " + change +
                  " may or may not have been made. Check with " +
                  serviceOutcome::releasesListCommand(bundleId) + ".");
}

Settled settleFailedChange(Found& found, Terminal& terminal, const std::exception_ptr& failure,
                           const std::function<bool(const Release*)>& inPlace, const std::string& change,
                           const std::string& bundleId) {
    const serviceOutcome::SettledChange settled =
        serviceOutcome::settleReleaseChange(*found.repository, found.release.id, failure, inPlace);
    // A text that the settling already supplies is printed in place of the general one, which is
    // built from the change's failure and the failed read. The other verdicts print nothing here.
    if (settled.settled == Settled::unknown && !settled.told.empty())
        printError(terminal, sanitizeForTerminal(settled.told, true));
    else if (settled.settled == Settled::unknown)
        printError(terminal, serviceOutcome::releaseChangeUnknownText(
                                 change, failure, settled.readFailure,
                                 "Check with " + serviceOutcome::releasesListCommand(bundleId) + "."));
    return settled.settled;
}

} // namespace tarvo::ReleasesCommandSupport
