#include "TarvoCore/App/LicensingController.hpp"

#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/LicenseIssue.hpp"

namespace tarvo {

std::vector<Product> LicensingController::products() const {
    std::lock_guard lock(state_);
    return products_;
}

bool LicensingController::isLoading() const {
    std::lock_guard lock(state_);
    return isLoading_;
}

std::exception_ptr LicensingController::error() const {
    std::lock_guard lock(state_);
    return error_;
}

void LicensingController::setError(std::exception_ptr error) {
    store(error_, std::move(error), "error", true);
}

void LicensingController::fetchProducts() {
    std::lock_guard operation(operation_);
    reload();
}

void LicensingController::reload() {
    store(isLoading_, true, "isLoading");
    try {
        std::vector<Product> products;
        for (const ProductResponse& response : apiClient_->fetchProducts(appID_))
            products.push_back(toProduct(response));
        store(products_, std::move(products), "products");
    } catch (const std::exception&) {
        setError(std::current_exception());
    }
    store(isLoading_, false, "isLoading");
}

bool LicensingController::changeThenReload(const std::function<void()>& change) {
    std::lock_guard operation(operation_);
    try {
        change();
    } catch (const std::exception&) {
        setError(std::current_exception());
        return false;
    }
    reload();
    return true;
}

bool LicensingController::createProduct(const std::string& name, const std::string& identifier,
                                        std::int64_t deviceLimit,
                                        std::optional<std::int64_t> durationInSeconds) {
    return changeThenReload([&] {
        apiClient_->createProduct(CreateProductRequest{name, identifier, deviceLimit, durationInSeconds},
                                  appID_);
    });
}

bool LicensingController::updateProduct(const Uuid& id, const UpdateProductRequest& request) {
    return changeThenReload([&] { apiClient_->updateProduct(request, appID_, id); });
}

bool LicensingController::deleteProduct(const Uuid& id) {
    return changeThenReload([&] { apiClient_->deleteProduct(appID_, id); });
}

StripeValidationResponse
LicensingController::validateStripe(const Uuid& productID, const std::optional<std::string>& stripeProductId,
                                    const std::optional<std::string>& stripePriceId) {
    return apiClient_->validateStripe(appID_, productID, stripeProductId, stripePriceId);
}

License LicensingController::issueLicense(const Uuid& productID, const IssueLicenseRequest& request) {
    LicenseIssue issue(*apiClient_, appID_, productID, request);
    return toLicense(issue.send("Check the product's licenses" +
                                (request.customerEmail ? " of " + *request.customerEmail : std::string()) +
                                " in the Licenses window"));
}

} // namespace tarvo
