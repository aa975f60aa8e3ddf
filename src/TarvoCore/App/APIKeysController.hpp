#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/APIKeysControllerProtocol.hpp"
#include "TarvoCore/App/LockedStore.hpp"

#include <memory>
#include <mutex>

namespace tarvo {

/// Takes one call at a time; its state is written by whichever worker runs a call and read from
/// the UI thread meanwhile.
class APIKeysController : public APIKeysControllerProtocol {
public:
    explicit APIKeysController(std::shared_ptr<APIClient> apiClient) : apiClient_(std::move(apiClient)) {}

    std::vector<APIKey> keys() const override;
    bool isLoading() const override;
    bool requiresAuthentication() const override;
    std::exception_ptr error() const override;
    void setError(std::exception_ptr error) override;

    void fetch() override;
    std::optional<CreatedAPIKey> create(const std::string& name, APIKeyScope scope) override;
    void deleteKey(const APIKey& key) override;

private:
    void reload();
    template <class T> void store(T& field, T value, std::string_view name, bool always = false) {
        if (storeLocked(state_, field, std::move(value), always))
            notify(name);
    }

    std::shared_ptr<APIClient> apiClient_;
    std::vector<APIKey> keys_;
    bool isLoading_ = true;
    bool requiresAuthentication_ = false;
    std::exception_ptr error_;
    /// Guards the four fields above.
    mutable std::mutex state_;
    /// One fetch, create or delete at a time, so the reload after a change never interleaves with
    /// another call's fetch.
    std::mutex operation_;
};

} // namespace tarvo
