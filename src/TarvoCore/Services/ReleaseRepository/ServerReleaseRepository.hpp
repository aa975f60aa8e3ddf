#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepository.hpp"

#include <memory>

namespace tarvo {

/// The releases of one service-hosted app: each operation is one request of the API client,
/// whose errors reach the caller unchanged.
class ServerReleaseRepository final : public ReleaseRepository {
public:
    ServerReleaseRepository(std::shared_ptr<APIClient> apiClient, Uuid appID);

    /// The releases of the user's app with `appID`, in the service's order; empty when the
    /// user has no such app. Throws UnreadableEntriesError when a release could not be read.
    std::vector<Release> list() override;
    /// The same, entry by entry; throws UnreadableEntriesError when the app is not among the
    /// readable apps and one that could not be read may be it.
    json::PartialList<Release> listEntries() override;
    /// Sends the title, notes, channel (the empty text for the default one) and the flags.
    Release update(const Release& release) override;
    /// Sends only the values the edit sets: the service leaves what a request does not carry.
    Release applyEdit(const Release& read, const ReleaseEdit& edit) override;
    /// The service removes the package with the release.
    ReleaseRemoval remove(const Release& release) override;

private:
    std::shared_ptr<APIClient> apiClient_;
    Uuid appID_;
};

} // namespace tarvo
