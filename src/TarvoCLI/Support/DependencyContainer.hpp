#pragma once

#include "Platform/Process.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/AuthController.hpp"
#include "TarvoCore/Services/Auth/TokenControllerProtocol.hpp"

#include <memory>

namespace tarvo {

class KeyChainStore;
class SignInTokenProvider;
class StorageControllerProtocol;

/// The collaborators of one command run that talks to the service: the client, the token
/// controller (TARVO_TOKEN over the keychain) and the account controller. Every call builds a
/// fresh set, reading the environment and the settings anew.
class DependencyContainer {
public:
    /// The keychain, the keychain token controller, the environment token controller over it,
    /// the shared settings store, the client for the service's base URL, and the account
    /// controller, in that order.
    static std::unique_ptr<DependencyContainer> standard();
    /// The same with the given environment, keychain and settings store.
    static std::unique_ptr<DependencyContainer> make(const Environment& environment,
                                                     std::shared_ptr<KeyChainStore> keyChain,
                                                     std::shared_ptr<StorageControllerProtocol> settings);

    const std::shared_ptr<APIClient>& apiClient() const { return apiClient_; }
    const std::shared_ptr<TokenControllerProtocol>& tokenController() const { return tokenController_; }
    const std::shared_ptr<AuthController>& authController() const { return authController_; }
    /// Where the client's requests take their token, and why they cannot be signed in.
    const std::shared_ptr<SignInTokenProvider>& requestTokens() const { return requestTokens_; }

private:
    DependencyContainer(std::shared_ptr<APIClient> apiClient,
                        std::shared_ptr<TokenControllerProtocol> tokenController,
                        std::shared_ptr<AuthController> authController,
                        std::shared_ptr<SignInTokenProvider> requestTokens);

    std::shared_ptr<APIClient> apiClient_;
    std::shared_ptr<TokenControllerProtocol> tokenController_;
    std::shared_ptr<AuthController> authController_;
    std::shared_ptr<SignInTokenProvider> requestTokens_;
};

} // namespace tarvo
