#pragma once

#include "TarvoAPI/APIClient.hpp"
#include "TarvoCore/App/LicensingControllerProtocol.hpp"

#include <functional>
#include <memory>

namespace tarvo {

class LicensingController : public LicensingControllerProtocol {
public:
    LicensingController(std::shared_ptr<APIClient> apiClient, Uuid appID)
        : apiClient_(std::move(apiClient)), appID_(appID) {}

    const Uuid& appID() const { return appID_; }

    const std::vector<Product>& products() const override { return products_; }
    bool isLoading() const override { return isLoading_; }
    const std::exception_ptr& error() const override { return error_; }
    void setError(std::exception_ptr error) override { writeAlways(error_, std::move(error), "error"); }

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

    std::shared_ptr<APIClient> apiClient_;
    Uuid appID_;
    std::vector<Product> products_;
    bool isLoading_ = true;
    std::exception_ptr error_;
};

} // namespace tarvo
