#include "TarvoCore/App/APIKeysController.hpp"

#include "TarvoAPI/ModelConversions.hpp"

namespace tarvo {

void APIKeysController::fetch() {
    write(isLoading_, true, "isLoading");
    try {
        std::vector<APIKey> keys;
        for (const ApiKeyResponse& response : apiClient_->fetchAPIKeys())
            keys.push_back(toAPIKey(response));
        write(keys_, std::move(keys), "keys");
        write(requiresAuthentication_, false, "requiresAuthentication");
    } catch (const APIError& failure) {
        if (failure.kind() == APIError::Kind::unauthorized) {
            write(requiresAuthentication_, true, "requiresAuthentication");
            write(keys_, {}, "keys");
        } else {
            setError(std::current_exception());
        }
    } catch (const std::exception&) {
        setError(std::current_exception());
    }
    write(isLoading_, false, "isLoading");
}

std::optional<CreatedAPIKey> APIKeysController::create(const std::string& name, APIKeyScope scope) {
    CreatedApiKeyResponse response;
    try {
        CreateApiKeyRequest request;
        request.name = name;
        request.scopes = {std::string(rawValue(scope))};
        response = apiClient_->createAPIKey(request);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return std::nullopt;
    }
    fetch();
    return toCreatedAPIKey(response);
}

void APIKeysController::deleteKey(const APIKey& key) {
    try {
        apiClient_->deleteAPIKey(key.id);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return;
    }
    fetch();
}

} // namespace tarvo
