#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/APIKeysControllerProtocol.hpp"

#include <memory>

namespace tarvo {

class APIKeysController : public APIKeysControllerProtocol {
public:
    explicit APIKeysController(std::shared_ptr<APIClient> apiClient) : apiClient_(std::move(apiClient)) {}

    const std::vector<APIKey>& keys() const override { return keys_; }
    bool isLoading() const override { return isLoading_; }
    bool requiresAuthentication() const override { return requiresAuthentication_; }
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr error) override { writeAlways(error_, std::move(error), "error"); }

    void fetch() override;
    std::optional<CreatedAPIKey> create(const std::string& name, APIKeyScope scope) override;
    void deleteKey(const APIKey& key) override;

private:
    std::shared_ptr<APIClient> apiClient_;
    std::vector<APIKey> keys_;
    bool isLoading_ = true;
    bool requiresAuthentication_ = false;
    std::exception_ptr error_;
};

} // namespace tarvo
