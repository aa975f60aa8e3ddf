#include "TarvoCore/Services/Auth/RequestToken.hpp"

#include "KeyChain/KeychainError.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/Log.hpp"

namespace tarvo {

namespace {

/// The failures that mean the item is there and this program cannot have its token.
bool itemUnreadable(KeychainError::Kind kind) {
    using Kind = KeychainError::Kind;
    return kind == Kind::unableToDecodeData || kind == Kind::invalidBase64Encoding ||
           kind == Kind::authenticationFailed || kind == Kind::userCanceled;
}

} // namespace

std::optional<SecretText> requestToken(const TokenControllerProtocol& tokens, std::string_view signInAgain) {
    try {
        return tokens.currentToken();
    } catch (const KeychainError& error) {
        // A keychain that did not answer is no keychain without a token: its own text says so.
        if (error.kind() == KeychainError::Kind::timedOut)
            throw;
        // Sent without a token, the request would be refused as signed out, naming nothing.
        if (itemUnreadable(error.kind()))
            throw UnreadableTokenError(
                "The API token in the keychain (the item \"api-token\" of the service \"" +
                MacKeyChainStore::apiTokenService() +
                "\") cannot be read: it may come from a newer version of Tarvo or be damaged, or access to "
                "it was refused (" +
                error.what() + "). No request is sent without it. " + std::string(signInAgain));
        if (error.kind() != KeychainError::Kind::itemNotFound)
            Log("keychain").error("Cannot read the API token: {}", error.what());
        return std::nullopt;
    }
}

} // namespace tarvo
