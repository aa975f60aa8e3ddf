#include "TarvoApp/Controller/AppServices.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Auth/KeyChainTokenController.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"

namespace tarvo {

AppServices AppServices::standard() {
    AppServices services;
    services.keyChain = std::make_shared<MacKeyChainStore>();
    services.tokenController = std::make_shared<KeyChainTokenController>(services.keyChain);
    // The command-line program opens the same suite: both programs share one settings domain.
    services.storageController = std::make_shared<UserDefaultsStorageController>("com.ferrowind.Tarvo");
    services.apiClient = std::make_shared<APIClient>(ServiceURL::serverURL(), services.tokenController);
    services.apiKeysController = std::make_shared<APIKeysController>(services.apiClient);
    services.authController = std::make_shared<AuthController>(services.tokenController, services.apiClient,
                                                               services.storageController);
    services.localAppRepository =
        std::make_shared<LocalAppRepository>(services.storageController, services.keyChain);
    services.serverAppRepository = std::make_shared<ServerAppRepository>(services.apiClient);
    return services;
}

} // namespace tarvo
