#pragma once

// The service objects the desktop application owns once for the whole process.

#include "KeyChain/KeyChainStore.hpp"
#include "Models/LocalApp.hpp"
#include "Models/ServerApp.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/APIKeysController.hpp"
#include "TarvoCore/App/AuthControllerProtocol.hpp"
#include "TarvoCore/Services/AppRepository/AppRepository.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <memory>

namespace tarvo {

struct AppServices {
    std::shared_ptr<KeyChainStore> keyChain;
    std::shared_ptr<TokenControllerProtocol> tokenController;
    std::shared_ptr<StorageControllerProtocol> storageController;
    std::shared_ptr<APIClient> apiClient;
    std::shared_ptr<APIKeysController> apiKeysController;
    std::shared_ptr<AuthControllerProtocol> authController;
    std::shared_ptr<AppRepository<LocalApp>> localAppRepository;
    std::shared_ptr<AppRepository<ServerApp>> serverAppRepository;

    /// The real services, built in this order: the login keychain, the token store over it, the
    /// shared settings suite "com.ferrowind.Tarvo", the API client for the service's address (the
    /// suite's safe "serverURL" override or the built-in one) with the token store as its token
    /// source (a token item it cannot read fails each request, naming the item), the API keys controller, the
    /// sign-in controller, then the self-hosted and the service-hosted app repositories. Nothing is sent and
    /// nothing can fail.
    static AppServices standard();
    /// The same services over `keyChain` and `storageController`, with the client sent to
    /// `serverURL`.
    static AppServices over(std::shared_ptr<KeyChainStore> keyChain,
                            std::shared_ptr<StorageControllerProtocol> storageController, Url serverURL);
};

} // namespace tarvo
