/*
 * Maps the release operations of one app onto API client requests and converts the records that
 * come back with toRelease. Reading goes through the list of the user's apps: listEntries picks
 * out the one with appID_, and list builds on it but refuses a partial result. Changes go by the
 * release's id alone.
 */
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"

#include "TarvoAPI/ModelConversions.hpp"

namespace tarvo {

ServerReleaseRepository::ServerReleaseRepository(std::shared_ptr<APIClient> apiClient, Uuid appID)
    : apiClient_(std::move(apiClient)), appID_(appID) {}

std::vector<Release> ServerReleaseRepository::list() {
    json::PartialList<Release> listed = listEntries();
    if (!listed.unreadable.empty())
        throw UnreadableEntriesError::wholeListNeeded(listed.unreadable, entryNoun::release);
    // A member of a local is not moved implicitly on return; without std::move the vector would be
    // copied.
    return std::move(listed.readable);
}

json::PartialList<Release> ServerReleaseRepository::listEntries() {
    // An app the list could not read may be this one, with releases.
    const std::optional<AppResponse> app = findEntry(
        apiClient_->fetchUsersApps(), [&](const AppResponse& listed) { return listed.id == appID_; }, "id",
        appID_, "the app " + appID_.toString(), entryNoun::app);
    if (!app)
        return {};
    // Releases that could not be read travel beside the readable ones, so list can throw for them
    // while a listing can still show the rest.
    json::PartialList<Release> releases{.readable = {}, .unreadable = app->unreadableReleases};
    for (const ReleaseResponse& record : app->releases)
        releases.readable.push_back(toRelease(record));
    return releases;
}

Release ServerReleaseRepository::update(const Release& release) {
    // The service reads an absent channel as "leave it"; the empty text moves the release back
    // to the default channel.
    return toRelease(apiClient_->updateRelease({
        .id = release.id,
        .title = release.title,
        .releaseNotes = release.releaseNotes,
        .channel = release.channel.value_or(""),
        .isPhasedRollout = release.isPhasedRollout,
        .isCritical = release.isCritical,
        .isPublished = release.isPublished,
    }));
}

Release ServerReleaseRepository::applyEdit(const Release& read, const ReleaseEdit& edit) {
    // The channel has three cases: not edited sends nothing, edited to the default sends the empty
    // text, and edited to "beta" sends "beta". An edit holds no title, so none is sent.
    return toRelease(apiClient_->updateRelease({
        .id = read.id,
        .releaseNotes = edit.releaseNotes,
        .channel = edit.channel ? std::optional(edit.channel->value_or("")) : std::nullopt,
        .isPhasedRollout = edit.isPhasedRollout,
        .isCritical = edit.isCritical,
        .isPublished = edit.isPublished,
    }));
}

ReleaseRemoval ServerReleaseRepository::remove(const Release& release) {
    apiClient_->deleteRelease(release.id);
    // Reached only when the delete did not throw; the empty result reports no package left behind.
    return {};
}

} // namespace tarvo
