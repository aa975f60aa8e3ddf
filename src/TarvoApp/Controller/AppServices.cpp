#include "TarvoApp/Controller/AppServices.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Auth/KeyChainTokenController.hpp"
#include "TarvoCore/Services/Auth/RequestToken.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"

namespace tarvo {

AppServices AppServices::standard() {
    // The command-line program opens the same suite: both programs share one settings domain.
    return over(std::make_shared<MacKeyChainStore>(),
                std::make_shared<UserDefaultsStorageController>("com.ferrowind.Tarvo"),
                ServiceURL::serverURL());
}

AppServices AppServices::over(std::shared_ptr<KeyChainStore> keyChain,
                              std::shared_ptr<StorageControllerProtocol> storageController, Url serverURL) {
    AppServices services;
    services.keyChain = std::move(keyChain);
    services.tokenController = std::make_shared<KeyChainTokenController>(services.keyChain);
    services.storageController = std::move(storageController);
    // A token item that cannot be read fails each request with its name, where the desktop
    // shows request failures: sent without it, requests would be refused as signed out while
    // the window still shows the user signed in.
    services.apiClient = std::make_shared<APIClient>(
        std::move(serverURL), std::make_shared<RequestTokenSource>(
                                  services.tokenController, "Sign out, then sign in again to replace it."));
    services.apiKeysController = std::make_shared<APIKeysController>(services.apiClient);
    services.authController = std::make_shared<AuthController>(services.tokenController, services.apiClient,
                                                               services.storageController);
    services.localAppRepository =
        std::make_shared<LocalAppRepository>(services.storageController, services.keyChain);
    services.serverAppRepository = std::make_shared<ServerAppRepository>(services.apiClient);
    return services;
}

} // namespace tarvo
