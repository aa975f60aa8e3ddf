/*
 * Keeps the self-hosted apps as one list in the settings store and reads their releases from each
 * app's appcast. Writes go through changeStored, which edits the list under the store's lock, so
 * checks made inside an edit hold for what is written. Reads take the stored list, then open
 * storage with the app's keychain credentials. Entries that cannot be read stay in the list, and
 * operations by bundle identifier refuse to treat such an app as absent.
 */
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tarvo {

LocalAppRepository::LocalAppRepository(std::shared_ptr<StorageControllerProtocol> storageController,
                                       std::shared_ptr<const KeyChainStore> keyChain,
                                       StorageOpener openStorage)
    : storageController_(std::move(storageController)), keyChain_(std::move(keyChain)),
      openStorage_(std::move(openStorage)) {
    // An empty opener selects real S3 storage; a caller can pass its own to read appcasts from
    // elsewhere.
    if (!openStorage_)
        openStorage_ = [](const S3Configuration& configuration, const S3Credentials& credentials) {
            return std::make_shared<S3AppcastStorage>(configuration, credentials);
        };
}

std::vector<LocalApp> LocalAppRepository::listStored() const { return storedList().readable(); }

StoredList<LocalApp> LocalAppRepository::storedList() const {
    return storageController_->getList<LocalApp>(storageKey);
}

std::optional<std::string> LocalAppRepository::unreadableNotice() const {
    const StoredList<LocalApp> stored = storedList();
    const std::string why = " (it may come from a newer version of Tarvo, or be damaged)";
    // The whole list is tested first, because a list that cannot be read at all has its own
    // message, without a count of entries.
    if (stored.unreadable())
        return "The stored list of self-hosted apps could not be read" + why +
               "; it is kept as it is, and no self-hosted app is shown.";
    const std::size_t count = stored.unreadableCount();
    if (count == 0)
        return std::nullopt;
    if (count == 1)
        return "One stored self-hosted app could not be read" + why + "; it is kept as it is and not shown.";
    return std::to_string(count) + " stored self-hosted apps could not be read" + why +
           "; they are kept as they are and not shown.";
}

// Readable entries are searched first, so a good entry wins over an unreadable one with the same
// identifier. Nothing is returned only when no unreadable data is known to hold the app; otherwise
// the call throws UnreadableAppError.
std::optional<LocalApp> LocalAppRepository::fetchStored(const std::string& bundleIdentifier) const {
    const StoredList<LocalApp> list = storedList();
    for (LocalApp& app : list.readable())
        if (app.bundleIdentifier == bundleIdentifier)
            return std::move(app);
    refuseUnreadable(list, bundleIdentifier);
    return std::nullopt;
}

std::optional<std::string> LocalAppRepository::namedBundleIdentifier(const std::string& entry) {
    // With exceptions off, malformed text yields a discarded value, which is no object and so ends
    // in nothing. An entry can thus be too damaged for LocalApp and still tell which app it is.
    const Json json = Json::parse(entry, nullptr, false);
    const auto named = json.is_object() ? json.find("bundleIdentifier") : json.end();
    if (named == json.end() || !named->is_string())
        return std::nullopt;
    return named->get<std::string>();
}

void LocalAppRepository::refuseUnreadable(const std::string& bundleIdentifier) const {
    refuseUnreadable(storedList(), bundleIdentifier);
}

void LocalAppRepository::refuseUnreadable(const StoredList<LocalApp>& list,
                                          const std::string& bundleIdentifier) const {
    // When the whole list is unreadable, any app might be in it, so the refusal holds whatever the
    // identifier.
    if (list.unreadable())
        throw unreadableApp(bundleIdentifier, true);
    refuseUnreadableEntry(list, bundleIdentifier);
}

void LocalAppRepository::refuseUnreadableEntry(const StoredList<LocalApp>& list,
                                               const std::string& bundleIdentifier) const {
    // An entry that names no bundle identifier compares unequal and is passed over, so it blocks
    // no app.
    for (const std::string& entry : list.unreadableEntries())
        if (namedBundleIdentifier(entry) == bundleIdentifier)
            throw unreadableApp(bundleIdentifier, false);
}

UnreadableAppError LocalAppRepository::unreadableApp(const std::string& bundleIdentifier,
                                                     bool wholeList) const {
    // Names the place of the stored list where the controller knows one, so the user can find the
    // item to mend or remove.
    const std::string file = storageController_->location().value_or("the Tarvo settings");
    const std::string why = " (it was written by a newer version of Tarvo, or is damaged)";
    if (wholeList)
        return UnreadableAppError("The stored list of self-hosted apps cannot be read" + why +
                                  ", so it is not known whether it holds " + bundleIdentifier +
                                  "; it is kept as it is, and nothing of " + bundleIdentifier +
                                  " was read or changed. Use the version of Tarvo that wrote it, or "
                                  "mend or remove the \"" +
                                  storageKey + "\" item in " + file + ".");
    return UnreadableAppError("The stored self-hosted app " + bundleIdentifier + " cannot be read" + why +
                              ". It is kept as it is, with its keys in the keychain, so this version "
                              "neither uses it nor sets " +
                              bundleIdentifier +
                              " up again. Use the version of Tarvo that wrote it, or remove its entry "
                              "from the \"" +
                              storageKey + "\" list in " + file + ".");
}

namespace {

/// What the appcast readers of one list() hand back. Shared with them, so that a reader that
/// is still waiting for its storage when the list has already failed finishes into it unseen.
struct ReleaseGathering {
    // Sizes the slots before any reader starts, so the vector never grows while readers write to
    // it.
    explicit ReleaseGathering(std::size_t count) : releases(count) {}

    // Guards the releases, the count and the failure below, which the listing thread and the
    // readers share.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<Release>> releases;
    // Counts apps without storage and failed reads too, so it reaches the number of apps once
    // nothing is pending.
    std::size_t finished = 0;
    /// The first failure in the order in which the readers finish.
    std::exception_ptr failure;
};

} // namespace

// Has no way to hand notices to its caller, so it logs them instead.
std::vector<LocalApp> LocalAppRepository::list() {
    std::vector<std::string> notices;
    std::vector<LocalApp> apps = listWithNotices(notices);
    for (const std::string& notice : notices)
        Log("apps").info("{}", notice);
    return apps;
}

// Opens storage for each app in turn, starts one detached reader per opened storage, then waits
// for all of them or for the first failure. An app whose storage cannot be opened stays in the
// result without releases, but a failed appcast read fails the whole call.
std::vector<LocalApp> LocalAppRepository::listWithNotices(std::vector<std::string>& notices) {
    std::vector<LocalApp> apps = listStored();
    auto gathering = std::make_shared<ReleaseGathering>(apps.size());
    // The keychain is asked here, one app after the other; only the appcast reads run at once,
    // each with its own storage client. A read cannot be interrupted, so after the first failure
    // the others are left to end on their own: the caller hears of the failure at once instead
    // of waiting for storages that may take minutes to answer.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        std::shared_ptr<AppcastStorageProvider> storage;
        try {
            storage = openStorage(apps[i]);
        } catch (const interruptCleanup::Interrupted&) {
            // An interrupt ends the listing instead of turning into a notice about one app.
            throw;
        } catch (const std::exception& error) {
            // Listed all the same, and the user learns why it shows no releases.
            notices.push_back("The releases of \"" + apps[i].name + "\" (" + apps[i].bundleIdentifier +
                              ") are not shown: " + error.what());
        }
        // No reader will run for this app, so it is counted here. With three apps, one of them
        // without a key, this adds 1 and the two readers bring the count to 3. No notification is
        // needed, as the only waiter is this thread.
        if (!storage) {
            std::lock_guard lock(gathering->mutex);
            ++gathering->finished;
            continue;
        }
        // The reader owns copies of the app and the storage pointer and shares the gathering, and
        // it does not capture the repository. It can therefore outlive both this call and the
        // repository.
        std::thread([gathering, i, app = apps[i], storage = std::move(storage)] {
            std::vector<Release> releases;
            std::exception_ptr failure;
            // An exception leaving a thread's function would terminate the program, so it is
            // carried to the waiting thread instead.
            try {
                releases = readReleases(app, storage);
            } catch (...) {
                failure = std::current_exception();
            }
            // Locked only after the slow read, so readers do not hold each other up. Slot i
            // belongs to apps[i], which keeps the list's order whatever order the readers finish
            // in.
            std::lock_guard lock(gathering->mutex);
            if (failure && !gathering->failure)
                gathering->failure = failure;
            gathering->releases[i] = std::move(releases);
            ++gathering->finished;
            gathering->changed.notify_all();
        }).detach();
    }
    std::unique_lock lock(gathering->mutex);
    // The condition is tested before sleeping, so readers that have already finished are not
    // missed, and an empty list returns at once.
    gathering->changed.wait(lock, [&] { return gathering->failure || gathering->finished == apps.size(); });
    if (gathering->failure)
        std::rethrow_exception(gathering->failure);
    // Reached only when every app is counted as finished, so no reader will write to a slot any
    // more.
    for (std::size_t i = 0; i < apps.size(); ++i)
        apps[i].releases = std::move(gathering->releases[i]);
    return apps;
}

// Unlike listWithNotices, a storage that cannot be opened makes this call fail; an app without a
// stored access key still comes back, with no releases.
LocalApp LocalAppRepository::fetch(const std::string& bundleIdentifier) {
    std::optional<LocalApp> app = fetchStored(bundleIdentifier);
    if (!app)
        throw AppRepositoryError::storageError("App not found: " + bundleIdentifier);
    app->releases = fetchReleases(*app);
    return std::move(*app);
}

LocalApp LocalAppRepository::create(const LocalApp& app) {
    return create(app, [](const std::vector<LocalApp>&) {});
}

// Runs the caller's check inside the locked edit, on the list as it is about to be changed. If
// admit throws, the append is not reached. It sees only readable apps, which is why unreadable
// entries are refused first.
LocalApp LocalAppRepository::create(const LocalApp& app,
                                    const std::function<void(const std::vector<LocalApp>&)>& admit) {
    changeStored([&](StoredList<LocalApp>& apps) {
        // A list that is no list at all is refused as it is written.
        refuseUnreadableEntry(apps, app.bundleIdentifier);
        admit(apps.readable());
        apps.append(app);
    });
    return app;
}

// Adds the shared feed check ahead of the caller's own, both within the same locked edit, so no
// other program can claim the feed between check and write. Here admit may be empty.
LocalApp LocalAppRepository::createChecked(const LocalApp& app,
                                           const std::function<void(const std::vector<LocalApp>&)>& admit) {
    return create(app, [&](const std::vector<LocalApp>& stored) {
        if (auto refusal = sharedFeedRefusal(stored, app.storage.s3, app.bundleIdentifier))
            throw SharedFeedError(*refusal);
        if (admit)
            admit(stored);
    });
}

// Finds the app by id and edits a copy, so an exception from edit or the feed check leaves the
// found entry untouched.
LocalApp LocalAppRepository::change(const Uuid& id, const std::function<void(LocalApp&)>& edit) {
    std::optional<LocalApp> changed;
    changeStored([&](StoredList<LocalApp>& apps) {
        LocalApp* found = apps.find([&](const LocalApp& stored) { return stored.id == id; });
        if (!found)
            throw AppRepositoryError::appNotFound(id);
        LocalApp next = *found;
        edit(next);
        // The feed check runs only if the storage settings changed, so an app that already shares
        // a feed can still have its other fields edited. The app itself is left out by id, as edit
        // may have changed its bundle identifier.
        if (!(next.storage == found->storage)) {
            std::vector<LocalApp> others;
            for (const LocalApp& app : apps.readable())
                if (app.id != id)
                    others.push_back(app);
            if (auto refusal =
                    sharedFeedRefusal(others, next.storage.s3, next.bundleIdentifier, &found->storage.s3))
                throw SharedFeedError(*refusal);
        }
        *found = next;
        changed = std::move(next);
    });
    return std::move(*changed);
}

// Returns the reason for refusal, or nothing when the feed is free. It looks for a clash in the
// appcast's place in the bucket first, then in its public address, because different storage
// settings can still lead to one feed link.
std::optional<std::string> LocalAppRepository::sharedFeedRefusal(const std::vector<LocalApp>& apps,
                                                                 const S3Configuration& configuration,
                                                                 const std::string& bundleIdentifier,
                                                                 const S3Configuration* before) {
    for (const LocalApp& app : apps) {
        if (app.bundleIdentifier == bundleIdentifier)
            continue;
        // Apps that shared the appcast before the change are not held against it: if two apps
        // already use one feed, editing the storage of one is not refused because of the other.
        if (before && app.storage.s3.sharesAppcastWith(*before))
            continue;
        const std::string owner = "\"" + app.name + "\" (" + app.bundleIdentifier + ")";
        if (app.storage.s3.writesAppcastOf(configuration))
            return "The appcast " + configuration.s3Key(configuration.appcastPath) + " in the bucket " +
                   configuration.bucket + " is already the feed of " + owner +
                   ". Choose another bucket, path prefix or appcast path for " + bundleIdentifier + ".";
        if (app.storage.s3.sharesAppcastLinkWith(configuration))
            return "The feed address " + configuration.appcastURL().text() + " is already the feed of " +
                   owner + ". Choose another public URL, path prefix or appcast path for " +
                   bundleIdentifier + ".";
    }
    return std::nullopt;
}

// Replaces the entry with the same id without a feed check. Releases are cleared from the stored
// copy, since they are read from the appcast, while the returned app keeps those it came with.
LocalApp LocalAppRepository::update(const LocalApp& app) {
    changeStored([&](StoredList<LocalApp>& apps) {
        LocalApp* found = apps.find([&](const LocalApp& stored) { return stored.id == app.id; });
        if (!found)
            throw AppRepositoryError::appNotFound(app.id);
        *found = app;
        found->releases.clear();
    });
    return app;
}

void LocalAppRepository::remove(const LocalApp& app) {
    changeStored([&](StoredList<LocalApp>& apps) {
        // Matches by id alone, so a caller's outdated copy of the app still removes the right
        // entry.
        apps.eraseIf([&](const LocalApp& stored) { return stored.id == app.id; });
    });
}

// Reads on the calling thread, so a failure reaches the caller directly.
std::vector<Release> LocalAppRepository::fetchReleases(const LocalApp& app) const {
    auto storage = openStorage(app);
    return storage ? readReleases(app, storage) : std::vector<Release>{};
}

std::shared_ptr<AppcastStorageProvider> LocalAppRepository::openStorage(const LocalApp& app) const {
    // An app whose access key is not stored still lists, without releases; one the keychain
    // holds but cannot give is no app without a key, and is told as such.
    const std::optional<S3Credentials> credentials =
        ifStored([&] { return keyChain_->getS3Credentials(app.bundleIdentifier); });
    // A null storage is the sign for "no access key", which callers turn into an empty release
    // list rather than an error.
    if (!credentials)
        return nullptr;
    return openStorage_(app.storage.s3, *credentials);
}

std::vector<Release>
LocalAppRepository::readReleases(const LocalApp& app,
                                 const std::shared_ptr<AppcastStorageProvider>& storage) {
    // Works from its arguments alone, which lets detached readers call it without the repository.
    return AppcastReleaseRepository(App(app), storage, app.storage.s3.publicBaseURL).list();
}

void LocalAppRepository::changeStored(const std::function<void(StoredList<LocalApp>&)>& edit) {
    // One step under the settings store's lock: two programs adding apps at once keep both.
    storageController_->changeList<LocalApp>(storageKey, "list of self-hosted apps", edit);
}

} // namespace tarvo
