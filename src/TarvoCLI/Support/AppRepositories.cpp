#include "TarvoCLI/Support/AppRepositories.hpp"

#include "Platform/Error.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/IconConverter.hpp"

namespace tarvo::AppRepositories {

ServerAppRepository server(std::shared_ptr<APIClient> apiClient) {
    return ServerAppRepository(std::move(apiClient), [](const Url& iconURL, int size) {
        std::optional<std::string> path = iconURL.filePath();
        if (!path)
            throw Error("The app icon is not a local file: " + iconURL.text());
        return IconConverter::writePNG(*path, size);
    });
}

LocalAppRepository local(CommandEnvironment& environment,
                         std::shared_ptr<StorageControllerProtocol> settings) {
    return LocalAppRepository(std::move(settings), environment.openKeyChain());
}

std::optional<std::string> sharedFeedRefusal(const LocalAppRepository& apps,
                                             const S3Configuration& configuration,
                                             const std::string& bundleIdentifier) {
    return sharedFeedRefusal(apps.listStored(), configuration, bundleIdentifier);
}

std::optional<std::string> sharedFeedRefusal(const std::vector<LocalApp>& apps,
                                             const S3Configuration& configuration,
                                             const std::string& bundleIdentifier) {
    for (const LocalApp& app : apps)
        if (app.bundleIdentifier != bundleIdentifier && app.storage.s3.sharesAppcastWith(configuration))
            return "The appcast " + configuration.s3Key(configuration.appcastPath) + " in the bucket " +
                   configuration.bucket + " is already the feed of \"" + app.name + "\" (" +
                   app.bundleIdentifier + "). Choose another bucket, path prefix or appcast path for " +
                   bundleIdentifier + ".";
    return std::nullopt;
}

} // namespace tarvo::AppRepositories
