#pragma once

// Registering an app on the service, settled by serviceOutcome's one judgement: a registration
// whose answer was lost is settled by looking the app up by its bundle identifier.

#include "Models/ServerApp.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <exception>
#include <optional>

namespace tarvo {

struct AppRegistration {
    serviceOutcome::Settled settled = serviceOutcome::Settled::applied;
    /// The app as the service holds it: set when applied. Found by a look-up, it may carry
    /// another update key than the one sent (another setup registered it meanwhile).
    std::optional<ServerApp> app;
    /// The registration's failure; none when its answer came.
    std::exception_ptr failure;
    serviceOutcome::Judgement judgement;
};

/// Registers `record`. Never throws: a failure is in the result, with its judgement.
AppRegistration registerServerApp(ServerAppRepository& repository, const ServerApp& record);

} // namespace tarvo
