/*
 * Maps the app operations onto requests of the API client and converts the records it answers with
 * through toServerApp. list and findListed both build on listEntries and differ in how they treat
 * entries that could not be read. remove does not take a failed request as proof that the app is
 * still there, but looks it up with fetch before it decides what to report.
 */
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"

#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"

#include <system_error>

namespace tarvo {

ServerAppRepository::ServerAppRepository(std::shared_ptr<APIClient> apiClient, IconPNGWriter writeIcon)
    : apiClient_(std::move(apiClient)), writeIcon_(std::move(writeIcon)) {}

std::vector<ServerApp> ServerAppRepository::list() {
    json::PartialList<ServerApp> listed = listEntries();
    // One unreadable entry is enough to refuse: three readable apps and one unreadable throw
    // instead of passing for a list of three.
    if (!listed.unreadable.empty())
        throw UnreadableEntriesError::wholeListNeeded(listed.unreadable, entryNoun::app);
    // The member of a local object is not moved implicitly on return, so without std::move the
    // vector would be copied.
    return std::move(listed.readable);
}

json::PartialList<ServerApp> ServerAppRepository::listEntries() {
    json::PartialList<AppResponse> records = apiClient_->fetchUsersApps();
    json::PartialList<ServerApp> apps{.readable = {}, .unreadable = std::move(records.unreadable)};
    for (const AppResponse& record : records.readable)
        apps.readable.push_back(toServerApp(record));
    return apps;
}

std::optional<ServerApp> ServerAppRepository::findListed(const std::string& bundleIdentifier) {
    return findEntry(
        listEntries(), [&](const ServerApp& app) { return app.bundleIdentifier == bundleIdentifier; },
        "bundleIdentifier", bundleIdentifier, "the app " + bundleIdentifier, entryNoun::app);
}

ServerApp ServerAppRepository::fetch(const std::string& bundleIdentifier) {
    return toServerApp(apiClient_->fetchApp(bundleIdentifier));
}

ServerApp ServerAppRepository::create(const ServerApp& app) {
    // Checked before the optional is dereferenced below, which would be undefined behaviour
    // without a value.
    if (!app.edDSAPublicKey)
        throw AppRepositoryError::storageError("Missing EdDSA public key");
    return toServerApp(apiClient_->createApp({
        .name = app.name,
        .bundleIdentifier = app.bundleIdentifier,
        .edDSAPublicKey = *app.edDSAPublicKey,
    }));
}

ServerApp ServerAppRepository::update(const ServerApp& app) {
    return toServerApp(apiClient_->updateApp({
        .id = app.id,
        .edDSAPublicKey = app.edDSAPublicKey,
        .fullReleaseNotesURL = app.fullReleaseNotesURL,
        .customDomain = app.customDomain,
        .stripeSecretKey = app.stripeSecretKey,
        .stripeWebhookSecret = app.stripeWebhookSecret,
        .stripeManagedPayments = app.stripeManagedPayments,
    }));
}

void ServerAppRepository::remove(const ServerApp& app) {
    try {
        apiClient_->deleteApp(app.id);
        return;
    } catch (...) {
        // Held in a variable because both the settling and the text of an unknown outcome need the
        // first failure, after the lookup may have thrown its own.
        const std::exception_ptr failure = std::current_exception();
        const serviceOutcome::SettledChange settled = serviceOutcome::settleChange(failure, [&] {
            try {
                // True means the deletion took effect. If app 7 was deleted and the lookup finds
                // app 9 under the same bundle identifier, 7 is gone; finding 7 itself gives false.
                return fetch(app.bundleIdentifier).id != app.id;
            } catch (const APIError& refusal) {
                if (refusal.kind() == APIError::Kind::notFound)
                    return true;
                // Another refusal tells nothing about the app, so it must not count as an answer
                // either way.
                throw;
            }
        });
        switch (settled.settled) {
        case serviceOutcome::Settled::applied:
            return;
        case serviceOutcome::Settled::notApplied:
            // Rethrows the deletion's own failure, as the handlers inside the lambda have ended by
            // now.
            throw;
        case serviceOutcome::Settled::unknown:
            throw serviceOutcome::OutcomeUnknown(
                serviceOutcome::changeUnknownSummary("The deletion of the Tarvo-hosted app \"" + app.name +
                                                         "\"",
                                                     failure, "looking the app up", settled.readFailure),
                "Look at the apps the service lists to see whether it is gone.");
        }
    }
}

ServerApp ServerAppRepository::uploadIcon(const ServerApp& app, const Url& iconURL) {
    const std::filesystem::path png = writeIcon_(iconURL, 256);
    // Declared before the upload so that the file goes on success and on a throw alike. It refers
    // to png, which is declared earlier and therefore outlives it.
    struct RemoveAfterwards {
        const std::filesystem::path& file;
        ~RemoveAfterwards() {
            std::error_code ignored;
            // The overload with an error code is used because this may run while an upload failure
            // unwinds the stack, when a second exception would end the program.
            std::filesystem::remove(file, ignored);
        }
    } removeAfterwards{png};
    return toServerApp(apiClient_->uploadAppIcon(png, app.id));
}

} // namespace tarvo
