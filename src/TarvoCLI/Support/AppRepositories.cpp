/*
 * Builds the two app repositories with what they depend on: the server one gets the API client and
 * an icon converter, the local one the settings and a keychain.
 */
#include "TarvoCLI/Support/AppRepositories.hpp"

#include "Platform/Error.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/IconConverter.hpp"

namespace tarvo::AppRepositories {

ServerAppRepository server(std::shared_ptr<APIClient> apiClient) {
    // The repository calls this with an icon's URL and a size. Only a URL with a file path can be
    // converted; any other throws.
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

} // namespace tarvo::AppRepositories
