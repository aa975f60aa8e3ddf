#include "TarvoCore/Services/Auth/KeyChainTokenController.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"

namespace tarvo {

std::optional<SecretText> KeyChainTokenController::getToken() const {
    try {
        return keyChain_->getAPIToken();
    } catch (const KeychainError& error) {
        // A keychain that did not answer is no keychain without a token: the user is told so,
        // not that nobody is signed in.
        if (error.kind() == KeychainError::Kind::timedOut)
            throw;
        // The request then goes without a token and the service answers that nobody is signed
        // in; a keychain that cannot be read is worth a line in the log.
        if (error.kind() != KeychainError::Kind::itemNotFound)
            Log("keychain").error("Cannot read the API token: {}", error.what());
        return std::nullopt;
    } catch (const interruptCleanup::Interrupted&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SecretText> KeyChainTokenController::currentToken() const {
    return ifStored([&] { return keyChain_->getAPIToken(); });
}

bool KeyChainTokenController::keepForRevocation(const SecretText& token) {
    if (keyChain_->setPendingRevocation(token) == PendingRevocationKept::added)
        return true;
    Log("keychain").info("No room to keep the signed-out token until the service ends it.");
    return false;
}

} // namespace tarvo
