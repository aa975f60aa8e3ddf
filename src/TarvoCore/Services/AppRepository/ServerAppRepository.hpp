#pragma once

#include "Models/ServerApp.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/Services/AppRepository/AppRepository.hpp"
#include "TarvoCore/Services/IconPNGWriter.hpp"

#include <memory>

namespace tarvo {

/// The user's service-hosted apps: each operation is one request of the API client, whose
/// errors reach the caller unchanged.
class ServerAppRepository final : public AppRepository<ServerApp> {
public:
    /// `writeIcon` (by default the icon converter) makes the 256-pixel PNG that uploadIcon sends.
    ServerAppRepository(std::shared_ptr<APIClient> apiClient,
                        IconPNGWriter writeIcon = standardIconPNGWriter());

    /// In the service's order. Throws UnreadableEntriesError when an app could not be read.
    std::vector<ServerApp> list() override;
    /// In the service's order, entry by entry: the apps that could not be read apart.
    json::PartialList<ServerApp> listEntries() override;
    /// The listed app of this bundle identifier; nothing when the list shows none. Throws
    /// UnreadableEntriesError when an app that could not be read may be it.
    std::optional<ServerApp> findListed(const std::string& bundleIdentifier);
    ServerApp fetch(const std::string& bundleIdentifier) override;
    /// Registers the app's name, bundle identifier and EdDSA public key; everything else of
    /// `app` is ignored. Throws AppRepositoryError::storageError, sending nothing, without a key.
    ServerApp create(const ServerApp& app) override;
    /// Sends the app's key, release-notes URL, custom domain and Stripe settings.
    ServerApp update(const ServerApp& app) override;
    /// Deletes the app on the service. A failure that does not prove the deletion refused is
    /// settled by looking the app up: gone (the service says so) is deleted. Throws the failure
    /// when the deletion was not made, serviceOutcome::OutcomeUnknown when that stays unknown.
    void remove(const ServerApp& app) override;
    /// Uploads a 256-pixel PNG of the icon at `iconURL`; the temporary PNG never stays behind.
    ServerApp uploadIcon(const ServerApp& app, const Url& iconURL);

private:
    std::shared_ptr<APIClient> apiClient_;
    IconPNGWriter writeIcon_;
};

} // namespace tarvo
