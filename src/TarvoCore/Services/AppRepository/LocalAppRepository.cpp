#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"

#include "Platform/Log.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>

namespace tarvo {

LocalAppRepository::LocalAppRepository(std::shared_ptr<StorageControllerProtocol> storageController,
                                       std::shared_ptr<const KeyChainStore> keyChain,
                                       StorageOpener openStorage)
    : storageController_(std::move(storageController)), keyChain_(std::move(keyChain)),
      openStorage_(std::move(openStorage)) {
    if (!openStorage_)
        openStorage_ = [](const S3Configuration& configuration, const S3Credentials& credentials) {
            return std::make_shared<S3AppcastStorage>(configuration, credentials);
        };
}

std::vector<LocalApp> LocalAppRepository::listStored() const {
    return storageController_->get<std::vector<LocalApp>>(storageKey).value_or(std::vector<LocalApp>{});
}

std::optional<LocalApp> LocalAppRepository::fetchStored(const std::string& bundleIdentifier) const {
    for (LocalApp& app : listStored())
        if (app.bundleIdentifier == bundleIdentifier)
            return std::move(app);
    return std::nullopt;
}

std::vector<LocalApp> LocalAppRepository::list() {
    std::vector<LocalApp> apps = listStored();
    // The keychain is asked here, one app after the other; only the appcast reads run at once,
    // each with its own storage client.
    std::vector<std::shared_ptr<AppcastStorageProvider>> storages;
    for (const LocalApp& app : apps)
        storages.push_back(openStorage(app));

    struct Failure {
        std::exception_ptr error;
        int finishedAs = 0;
    };
    std::atomic<int> finished{0};
    std::vector<std::future<std::optional<Failure>>> children;
    std::vector<std::vector<Release>> releases(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        children.push_back(std::async(std::launch::async, [&, i]() -> std::optional<Failure> {
            try {
                if (storages[i])
                    releases[i] = readReleases(apps[i], storages[i]);
                ++finished;
                return std::nullopt;
            } catch (...) {
                return Failure{std::current_exception(), finished++};
            }
        }));
    }
    std::optional<Failure> first;
    for (auto& child : children) {
        std::optional<Failure> failure = child.get();
        if (failure && (!first || failure->finishedAs < first->finishedAs))
            first = std::move(failure);
    }
    if (first)
        std::rethrow_exception(first->error);
    for (std::size_t i = 0; i < apps.size(); ++i)
        apps[i].releases = std::move(releases[i]);
    return apps;
}

LocalApp LocalAppRepository::fetch(const std::string& bundleIdentifier) {
    std::optional<LocalApp> app = fetchStored(bundleIdentifier);
    if (!app)
        throw AppRepositoryError::storageError("App not found: " + bundleIdentifier);
    app->releases = fetchReleases(*app);
    return std::move(*app);
}

LocalApp LocalAppRepository::create(const LocalApp& app) {
    std::vector<LocalApp> apps = listStored();
    apps.push_back(app);
    store(apps);
    return app;
}

LocalApp LocalAppRepository::update(const LocalApp& app) {
    std::vector<LocalApp> apps = listStored();
    auto found =
        std::find_if(apps.begin(), apps.end(), [&](const LocalApp& stored) { return stored.id == app.id; });
    if (found == apps.end())
        throw AppRepositoryError::appNotFound(app.id);
    *found = app;
    store(apps);
    return app;
}

void LocalAppRepository::remove(const LocalApp& app) {
    std::vector<LocalApp> apps = listStored();
    std::erase_if(apps, [&](const LocalApp& stored) { return stored.id == app.id; });
    store(apps);
}

std::vector<Release> LocalAppRepository::fetchReleases(const LocalApp& app) const {
    auto storage = openStorage(app);
    return storage ? readReleases(app, storage) : std::vector<Release>{};
}

std::shared_ptr<AppcastStorageProvider> LocalAppRepository::openStorage(const LocalApp& app) const {
    std::optional<S3Credentials> credentials;
    try {
        credentials = keyChain_->getS3Credentials(app.bundleIdentifier);
    } catch (const std::exception& error) {
        // An app whose access key is not at hand still lists, without releases.
        Log("apps").info("No S3 credentials for {}: {}", app.bundleIdentifier, error.what());
        return nullptr;
    }
    return openStorage_(app.storage.s3, *credentials);
}

std::vector<Release>
LocalAppRepository::readReleases(const LocalApp& app,
                                 const std::shared_ptr<AppcastStorageProvider>& storage) {
    return AppcastReleaseRepository(App(app), storage, app.storage.s3.publicBaseURL).list();
}

void LocalAppRepository::store(const std::vector<LocalApp>& apps) {
    storageController_->set(apps, storageKey);
}

} // namespace tarvo
