#pragma once

#include "ControllerFakes.hpp"

#include "TarvoApp/Controller/AppController.hpp"
#include "TarvoCore/App/MockAuthController.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include "TarvoCore/ControllerTestSupport.hpp"

#include <memory>

namespace tarvo::test {

/// The application's controller over the fake service with a signed-in user: service-hosted
/// apps and licences come from the service, everything else is kept in memory, and background
/// work runs when the test drains the dispatcher.
struct ServiceBackedController : ServiceSession {
    ManualDispatcher dispatcher;
    std::shared_ptr<AppController> controller = [this] {
        AppServices services;
        services.keyChain = std::make_shared<MemoryKeyChain>();
        services.storageController = std::make_shared<MockStorageController>();
        services.apiClient = client;
        services.authController = std::make_shared<MockAuthController>(AuthState::unauthenticated(), nullptr);
        services.localAppRepository = std::make_shared<ScriptedRepository<LocalApp>>();
        services.serverAppRepository = std::make_shared<ServerAppRepository>(client, IconPNGWriter{});
        return std::make_shared<AppController>(services, dispatcher);
    }();
};

} // namespace tarvo::test
