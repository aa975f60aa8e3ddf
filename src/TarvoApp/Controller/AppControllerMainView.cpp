// The operations the main window asks for.

#include "TarvoApp/Controller/AppController.hpp"

#include "Platform/Error.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

namespace tarvo {

namespace {

/// Goes on only when the read-back shows the change in place: rethrows a change that was not
/// made, and says of one that stays unknown how to tell.
void throwUnlessApplied(const serviceOutcome::SettledChange& settled, const std::exception_ptr& failure,
                        const std::string& change) {
    switch (settled.settled) {
    case serviceOutcome::Settled::applied:
        return;
    case serviceOutcome::Settled::notApplied:
        std::rethrow_exception(failure);
    case serviceOutcome::Settled::unknown:
        // A text the settling has already prepared goes out as it is; the general one, built from
        // the first failure and the read-back's own failure, is used only when there is none.
        if (!settled.told.empty())
            throw Error(settled.told);
        throw Error(serviceOutcome::releaseChangeUnknownText(
            change, failure, settled.readFailure,
            "Refresh (File > Refresh) to see the release as the service holds it before changing it "
            "again."));
    }
}

} // namespace

// A service-hosted app returns before the keychain is touched, and its notice is dropped unused.
// For a self-hosted app, an exception from reading the credentials goes straight to the caller.
std::unique_ptr<ReleaseRepository>
AppController::releaseRepository(const AppServices& services, const App& app,
                                 std::function<void(bool)> lockWaitNotice) {
    if (const ServerApp* hosted = app.server())
        return std::make_unique<ServerReleaseRepository>(services.apiClient, hosted->id);
    // Reached only when server() is null, so this relies on an App that is not service-hosted
    // having a local one.
    const LocalApp& selfHosted = *app.local();
    S3Credentials credentials = services.keyChain->getS3Credentials(selfHosted.bundleIdentifier);
    auto storage = std::make_shared<S3AppcastStorage>(selfHosted.storage.s3, credentials);
    storage->setLockWaitNotice(std::move(lockWaitNotice));
    return std::make_unique<AppcastReleaseRepository>(app, storage, selfHosted.storage.s3.publicBaseURL);
}

void AppController::deleteApp(const App& app, Done done) {
    auto local = services_.localAppRepository;
    auto server = services_.serverAppRepository;
    dispatcher_.background(
        [app, local, server] {
            // The app's own kind picks the repository: with no local app inside, server() is taken
            // to be set.
            if (const LocalApp* selfHosted = app.local())
                local->remove(*selfHosted);
            else
                server->remove(*app.server());
        },
        [this, done = std::move(done)](std::exception_ptr error) {
            if (error) {
                if (done)
                    done(error);
                return;
            }
            // Done only after the deletion went through, so a failed one keeps the selection. It
            // comes before the refresh, so the selection no longer names the deleted app while the
            // refresh waits in the queue.
            appState_.setSelectedAppID(std::nullopt);
            // The caller hears the outcome of the refresh, not of the deletion: an error arriving
            // from here means the list could not be reloaded, although the app is already deleted.
            refresh(done);
        });
}

void AppController::deleteRelease(const Release& release, const App& app, Done done, LockWait lockWait) {
    // The repository of a self-hosted app reads the keychain: it is made on the worker too.
    dispatcher_.background(
        [services = services_, app, release, notice = dispatcher_.relayToMainThread(std::move(lockWait))] {
            // Made outside the try: if this throws, no deletion has been attempted, so there is
            // nothing to read back and the error goes on as it is. The notice is called on the
            // worker, which is why it was wrapped to reach the UI thread.
            auto repository = releaseRepository(services, app, notice);
            try {
                repository->remove(release);
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                // A failed call does not prove that the release is still there. If the answer was
                // lost after the deletion took effect, the read-back finds no release with this
                // id, the test gets null, and the work ends normally, so the reload below still
                // runs.
                throwUnlessApplied(
                    serviceOutcome::settleReleaseChange(*repository, release.id, failure,
                                                        [](const Release* now) { return now == nullptr; }),
                    failure, "The deletion of release " + release.bundleVersionString);
            }
        },
        [this, app, done = std::move(done)](std::exception_ptr error) {
            if (error) {
                if (done)
                    done(error);
                return;
            }
            reload(app, done);
        });
}

void AppController::changeLocalApp(const Uuid& id, std::function<void(LocalApp&)> edit,
                                   Reply<LocalApp> reply) {
    // The job holds its own reference to the repository and does not use the controller.
    auto local = services_.localAppRepository;
    auto stored = std::make_shared<std::optional<LocalApp>>();
    // Unlike background(), which starts nothing once quitting has begun, finish() hands the write
    // to the work that quitting waits for, so a settings change is not dropped on the way out.
    dispatcher_.finish(
        [local, id, edit = std::move(edit), stored] { stored->emplace(local->change(id, edit)); },
        [stored, reply = std::move(reply)](std::exception_ptr error) {
            if (reply)
                reply({error ? std::nullopt : *stored, error});
        });
}

void AppController::updateRelease(const Release& read, const ReleaseEdit& edit, const App& app,
                                  Reply<Release> reply, LockWait lockWait) {
    // Carries the release from the worker to the completion. It is written before the completion
    // is posted and read only after it, so it needs no lock.
    auto updated = std::make_shared<std::optional<Release>>();
    dispatcher_.background(
        [services = services_, app, read, edit, updated,
         notice = dispatcher_.relayToMainThread(std::move(lockWait))] {
            auto repository = releaseRepository(services, app, notice);
            try {
                updated->emplace(repository->applyEdit(read, edit));
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                // The edit counts as made only if the release still exists and already holds the
                // edited values; a release that has vanished meanwhile fails the test, the
                // opposite of a deletion.
                const serviceOutcome::SettledChange settled = serviceOutcome::settleReleaseChange(
                    *repository, read.id, failure,
                    [&](const Release* now) { return now && edit.isIn(*now); });
                throwUnlessApplied(settled, failure, "The update of release " + read.bundleVersionString);
                // Reached only for a change settled as applied, whose test accepts no null
                // release. The reply then carries the release as read back, in place of the answer
                // that never came.
                updated->emplace(*settled.now);
            }
        },
        [this, app, updated, reply = std::move(reply)](std::exception_ptr error) {
            if (error) {
                if (reply)
                    reply({std::nullopt, error});
                return;
            }
            // The reply waits for the reload, so on success the list was reloaded first. If the
            // reload fails, the caller gets its error and no release, even though the update
            // itself was made.
            reload(app, [updated, reply](std::exception_ptr reloadError) {
                if (reply)
                    reply({reloadError ? std::nullopt : *updated, reloadError});
            });
        });
}

void AppController::updateServerApp(const ServerApp& app, Reply<ServerApp> reply) {
    // The update key is not sent: a settings page must never replace the key installed copies
    // trust; name, icon, feed and releases are the service's own.
    UpdateAppRequest request{.id = app.id,
                             .edDSAPublicKey = std::nullopt,
                             .fullReleaseNotesURL = app.fullReleaseNotesURL,
                             .customDomain = app.customDomain,
                             .stripeSecretKey = app.stripeSecretKey,
                             .stripeWebhookSecret = app.stripeWebhookSecret,
                             .stripeManagedPayments = app.stripeManagedPayments};
    auto client = services_.apiClient;
    // Filled by the worker only when the request and the conversion both succeed, so the
    // completion reads it only without an error. No refresh or reload is queued here: the app list
    // keeps the earlier settings until something else refreshes it.
    auto answer = std::make_shared<std::optional<ServerApp>>();
    dispatcher_.background(
        [client, request, answer] { answer->emplace(toServerApp(client->updateApp(request))); },
        [answer, reply = std::move(reply)](std::exception_ptr error) {
            if (reply)
                reply({error ? std::nullopt : *answer, error});
        });
}

} // namespace tarvo
