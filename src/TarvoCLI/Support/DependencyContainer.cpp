/*
 * Builds the objects a service command shares, from the token source outwards. standard() gathers
 * the live keychain, variables and settings and hands them to make(), which does the wiring: the
 * keychain's tokens are wrapped by the environment's, the client takes its tokens from a provider
 * over that wrapper, and the account controller gets both the wrapper and the client. The provider
 * also needs the account controller, a loop that is resolved by a shared holder filled last.
 */
#include "TarvoCLI/Support/DependencyContainer.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCLI/Support/EnvironmentTokenController.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoCore/Services/Auth/KeyChainTokenController.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"

namespace tarvo {

DependencyContainer::DependencyContainer(std::shared_ptr<APIClient> apiClient,
                                         std::shared_ptr<TokenControllerProtocol> tokenController,
                                         std::shared_ptr<AuthController> authController,
                                         std::shared_ptr<SignInTokenProvider> requestTokens)
    : apiClient_(std::move(apiClient)), tokenController_(std::move(tokenController)),
      authController_(std::move(authController)), requestTokens_(std::move(requestTokens)) {}

std::unique_ptr<DependencyContainer> DependencyContainer::standard() {
    auto keyChain = std::make_shared<MacKeyChainStore>();
    auto environment = Process::currentEnvironment();
    auto settings =
        std::make_shared<UserDefaultsStorageController>(std::string(PreferencesSuite::sharedSuiteName));
    return make(environment, std::move(keyChain), std::move(settings));
}

std::unique_ptr<DependencyContainer>
DependencyContainer::make(const Environment& environment, std::shared_ptr<KeyChainStore> keyChain,
                          std::shared_ptr<StorageControllerProtocol> settings) {
    auto keyChainTokens = std::make_shared<KeyChainTokenController>(std::move(keyChain));
    auto tokens = std::make_shared<EnvironmentTokenController>(std::move(keyChainTokens), environment);
    // The account controller exists only after the client, so the requests' token source asks
    // for the signed-in user through this holder.
    auto holder = std::make_shared<std::weak_ptr<AuthController>>();
    // The holder is weak because the account controller is given the client, which is given this
    // provider; a strong pointer back could keep all three alive for good. Until the holder is
    // filled, or once the controller is gone, the answer is no user.
    auto requestTokens = std::make_shared<SignInTokenProvider>(tokens, [holder]() -> std::optional<User> {
        auto auth = holder->lock();
        return auth ? auth->user() : std::nullopt;
    });
    // No delegate: a refused request reaches the command as an error and signs nobody out.
    auto client = std::make_shared<APIClient>(ServiceURL::serverURL(), requestTokens);
    auto auth = std::make_shared<AuthController>(tokens, client, std::move(settings));
    *holder = auth;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<DependencyContainer>(new DependencyContainer(client, tokens, auth, requestTokens));
}

} // namespace tarvo
