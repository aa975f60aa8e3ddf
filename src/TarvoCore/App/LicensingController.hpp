#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"
#include "TarvoCore/App/LockedStore.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <functional>
#include <memory>
#include <mutex>

namespace tarvo {

class LicensingController : public LicensingControllerProtocol {
public:
    /// `journal` (the settings store) keeps licence issues whose outcome stayed unknown, so that
    /// issuing the licence again finds the one they made.
    LicensingController(std::shared_ptr<APIClient> apiClient, Uuid appID,
                        std::shared_ptr<StorageControllerProtocol> journal = nullptr)
        : apiClient_(std::move(apiClient)), appID_(appID), journal_(std::move(journal)) {}

    const Uuid& appID() const { return appID_; }

    std::vector<Product> products() const override;
    bool isLoading() const override;
    std::exception_ptr error() const override;
    void setError(std::exception_ptr error) override;

    void fetchProducts() override;
    bool createProduct(const std::string& name, const std::string& identifier, std::int64_t deviceLimit,
                       std::optional<std::int64_t> durationInSeconds) override;
    bool updateProduct(const Uuid& id, const UpdateProductRequest& request) override;
    bool deleteProduct(const Uuid& id) override;
    StripeValidationResponse validateStripe(const Uuid& productID,
                                            const std::optional<std::string>& stripeProductId,
                                            const std::optional<std::string>& stripePriceId) override;
    License issueLicense(const Uuid& productID, const IssueLicenseRequest& request) override;

private:
    /// Runs the change; on success reloads the list, on failure keeps the error. Returns whether
    /// the change was made.
    bool changeThenReload(const std::function<void()>& change);
    void reload();
    template <class T> void store(T& field, T value, std::string_view name, bool always = false) {
        if (storeLocked(state_, field, std::move(value), always))
            notify(name);
    }

    std::shared_ptr<APIClient> apiClient_;
    Uuid appID_;
    std::shared_ptr<StorageControllerProtocol> journal_;
    std::vector<Product> products_;
    bool isLoading_ = true;
    std::exception_ptr error_;
    /// Guards the three fields above: they are written by whichever worker runs a call and read
    /// from the UI thread.
    mutable std::mutex state_;
    /// One change or fetch at a time, so a reload after a change never interleaves with another
    /// call's fetch.
    std::mutex operation_;
};

} // namespace tarvo
