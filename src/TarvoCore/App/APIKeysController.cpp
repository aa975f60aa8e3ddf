#include "TarvoCore/App/APIKeysController.hpp"

#include "TarvoAPI/ModelConversions.hpp"

namespace tarvo {

std::vector<APIKey> APIKeysController::keys() const {
    std::lock_guard lock(state_);
    return keys_;
}

bool APIKeysController::isLoading() const {
    std::lock_guard lock(state_);
    return isLoading_;
}

bool APIKeysController::requiresAuthentication() const {
    std::lock_guard lock(state_);
    return requiresAuthentication_;
}

std::exception_ptr APIKeysController::error() const {
    std::lock_guard lock(state_);
    return error_;
}

void APIKeysController::setError(std::exception_ptr error) { store(error_, std::move(error), "error", true); }

void APIKeysController::fetch() {
    std::lock_guard operation(operation_);
    reload();
}

void APIKeysController::reload() {
    store(isLoading_, true, "isLoading");
    try {
        std::vector<APIKey> keys;
        for (const ApiKeyResponse& response : apiClient_->fetchAPIKeys())
            keys.push_back(toAPIKey(response));
        store(keys_, std::move(keys), "keys");
        store(requiresAuthentication_, false, "requiresAuthentication");
    } catch (const APIError& failure) {
        if (failure.kind() == APIError::Kind::unauthorized) {
            store(requiresAuthentication_, true, "requiresAuthentication");
            store(keys_, {}, "keys");
        } else {
            setError(std::current_exception());
        }
    } catch (const std::exception&) {
        setError(std::current_exception());
    }
    store(isLoading_, false, "isLoading");
}

std::optional<CreatedAPIKey> APIKeysController::create(const std::string& name, APIKeyScope scope) {
    std::lock_guard operation(operation_);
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
    reload();
    return toCreatedAPIKey(response);
}

void APIKeysController::deleteKey(const APIKey& key) {
    std::lock_guard operation(operation_);
    try {
        apiClient_->deleteAPIKey(key.id);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return;
    }
    reload();
}

} // namespace tarvo
