#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/APIKeysControllerProtocol.hpp"
#include "TarvoCore/App/LockedStore.hpp"

#include <memory>
#include <mutex>

namespace tarvo {

/// Any thread may call it, several at once: its state is written by whichever worker runs a call
/// and read, as copies, from the UI thread meanwhile. The lock is held only while the state
/// changes, never across a request; of fetches that overlap, the one started last decides the
/// list, whatever order the answers come in.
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
    /// Fetches started, the latest one whose answer was applied, and those still running.
    unsigned long long fetchesStarted_ = 0;
    unsigned long long fetchApplied_ = 0;
    int fetchesRunning_ = 0;
    /// Guards the fields above.
    mutable std::mutex state_;
};

} // namespace tarvo
