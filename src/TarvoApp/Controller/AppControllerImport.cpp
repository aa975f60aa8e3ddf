// How a build reaches the desktop application (the post-archive URL of the command-line program,
// a file opened with the application, a drop) and where it goes from there.

#include "TarvoApp/Controller/AppController.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Platform/Url.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/BundleImportService.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"

#include <algorithm>

namespace tarvo {

void AppController::handleURL(const std::string& text) {
    log_.info("Handle URL: {}", text);
    std::optional<Url> url = Url::parse(text);
    if (!url)
        return;
    if (url->scheme() == "tarvo") {
        if (url->percentEncodedPath() != "/post-archive")
            return;
        const auto items = url->queryItems();
        auto item = std::find_if(items.begin(), items.end(),
                                 [](const auto& candidate) { return candidate.name == "archivePath"; });
        if (item == items.end() || !item->value || item->value->empty())
            return;
        importThenOpen([archive = std::filesystem::path(
                            *item->value)] { return BundleImportService::importArchive(archive); },
                       /*logFailure=*/true);
        return;
    }
    // Any other address from outside is only ever a local file to import.
    std::optional<std::string> file = url->filePath();
    if (!url->isFileUrl() || !file)
        return;
    importThenOpen([path = std::filesystem::path(*file)] { return BundleImportService::importBundle(path); },
                   /*logFailure=*/false);
}

void AppController::importThenOpen(std::function<ImportedBundle()> import, bool logFailure) {
    // Reading an archive, an image or a ZIP file takes a while: it happens away from the UI.
    auto imported = std::make_shared<std::optional<ImportedBundle>>();
    dispatcher_.background([import = std::move(import), imported] { imported->emplace(import()); },
                           [this, imported, logFailure](std::exception_ptr error) {
                               if (!error) {
                                   openRelease(**imported);
                                   return;
                               }
                               fail(error);
                               if (logFailure) {
                                   try {
                                       std::rethrow_exception(error);
                                   } catch (const std::exception& failure) {
                                       log_.error("Post-archive import failed: {}", failure.what());
                                   } catch (...) {
                                   }
                               }
                           });
}

void AppController::importItems(const std::vector<std::shared_ptr<ItemProvider>>& providers) {
    for (const auto& provider : providers) {
        const UniformType* type = nullptr;
        for (const UniformType* candidate :
             {&UniformType::applicationBundle(), &UniformType::zip(), &UniformType::diskImage()})
            if (provider->hasItemConforming(*candidate)) {
                type = candidate;
                break;
            }
        if (!type)
            continue;
        try {
            auto [file, inPlace] = provider->loadInPlaceFileRepresentation(*type);
            (void)inPlace;
            ImportedBundle bundle = BundleImportService::importBundle(file);
            openRelease(bundle);
            return;
        } catch (...) {
            fail(std::current_exception());
        }
    }
}

void AppController::openRelease(const ImportedBundle& bundle) {
    const std::string& identifier = bundle.bundleInfo().identifier;
    const auto& apps = appState_.apps();
    auto app = std::find_if(apps.begin(), apps.end(),
                            [&](const App& candidate) { return candidate.bundleIdentifier() == identifier; });
    if (app == apps.end()) {
        appState_.setOnboardingBundleInfo(bundle.bundleInfo());
        return;
    }
    // The keychain may be slow to answer or locked: the keys are read away from the UI thread.
    struct Keys {
        std::optional<SecretBytes> key;
        std::optional<S3Credentials> credentials;
    };
    auto keys = std::make_shared<Keys>();
    auto keyChain = services_.keyChain;
    const App chosen = *app;
    dispatcher_.background(
        [keys, keyChain, identifier, local = chosen.local() != nullptr] {
            try {
                keys->key = keyChain->getSparklePrivateKey(identifier);
            } catch (const KeychainError& error) {
                if (error.kind() == KeychainError::Kind::itemNotFound)
                    throw ReleaseError::missingSigningKey(identifier);
                throw;
            }
            if (local)
                keys->credentials = keyChain->getS3Credentials(identifier);
        },
        [this, keys, bundle, chosen](std::exception_ptr error) {
            if (error) {
                fail(error);
                return;
            }
            // A new identity each time, so every import gets a window of its own.
            appState_.setReleaseContext(
                ReleaseContext(Uuid::random(), bundle, chosen, *keys->key, keys->credentials));
        });
}

} // namespace tarvo
