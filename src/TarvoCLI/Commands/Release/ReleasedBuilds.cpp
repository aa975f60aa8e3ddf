/*
 * Lists the releases that already exist where this run would publish. fetchReleasedBuilds settles
 * the destination first and then takes one of three roads: an S3 destination given for the run and
 * a stored S3 app both lead to fromAppcast, and what remains leads to fromService. The list is
 * returned as the repository gives it, without sorting or filtering.
 */
#include "TarvoCLI/Commands/Release/ReleasedBuilds.hpp"

#include "TarvoCLI/Commands/Release/ReleaseDestination.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

namespace tarvo::ReleasedBuilds {

std::vector<Release> fromAppcast(const LocalApp& app, const S3Credentials& credentials) {
    auto storage = std::make_shared<S3AppcastStorage>(app.storage.s3, credentials);
    return AppcastReleaseRepository(App(app), storage, app.storage.s3.publicBaseURL).list();
}

std::vector<Release> fromService(const std::shared_ptr<APIClient>& apiClient,
                                 const std::string& bundleIdentifier) {
    // An app that is not found is an error and not an empty list, so a caller can tell it from an
    // app without releases.
    if (const std::optional<ServerApp> app = AppRepositories::server(apiClient).findListed(bundleIdentifier))
        return ServerReleaseRepository(apiClient, app->id).list();
    throw CLIError("app_not_configured",
                   "App (" + bundleIdentifier +
                       ") not found. Run `tarvo setup` to register it, or pass the S3 destination directly "
                       "(--s3-bucket, --s3-region, --s3-public-url, or TARVO_S3_* environment variables).");
}

std::vector<Release> fetchReleasedBuilds(const ReleaseRun& run, const std::string& bundleIdentifier) {
    // The same destination the release will be published to.
    const ReleaseDestination destination =
        ReleaseDestination::resolveReleaseDestination(run, bundleIdentifier);
    // This destination brings just an S3 configuration, so the bundle identifier doubles as the
    // name and the id is random.
    if (const auto* given = std::get_if<ReleaseDestination::EphemeralS3>(&destination.value)) {
        // Stands in for the app for this lookup only; it is never stored.
        const LocalApp transient{.bundleIdentifier = bundleIdentifier,
                                 .id = Uuid::random(),
                                 .name = bundleIdentifier,
                                 .storage = {given->configuration}};
        return fromAppcast(transient, resolveS3Credentials(run, bundleIdentifier));
    }
    // Credentials are resolved inside the two S3 branches, so a release to the service does not
    // fail for lack of them.
    if (const auto* stored = std::get_if<ReleaseDestination::StoredS3>(&destination.value))
        return fromAppcast(stored->app, resolveS3Credentials(run, bundleIdentifier));
    // Neither S3 form matched. The container is made this late so that the S3 roads do without a
    // service client.
    return fromService(run.environment.makeContainer()->apiClient(), bundleIdentifier);
}

} // namespace tarvo::ReleasedBuilds
