#pragma once

#include "Models/License.hpp"
#include "Models/Product.hpp"
#include "TarvoAPI/LicenseRecords.hpp"
#include "TarvoAPI/ProductRecords.hpp"
#include "TarvoCore/App/ObservableObject.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// The licensing products of one service-hosted app. Observed properties: "products",
/// "isLoading", "error". Fetch, create, update and delete never throw (failures land in
/// error()); create, update and delete return whether the service made the change, so that a
/// failed reload after it is not taken for a failed change. The Stripe check and issuing a
/// licence throw the service's error to the caller. The state is returned by value: the main
/// window and the licensing pages call one controller from different workers, so a reader never
/// holds a reference into state another call may be replacing.
class LicensingControllerProtocol : public ObservableObject {
public:
    virtual std::vector<Product> products() const = 0;
    virtual bool isLoading() const = 0;
    virtual std::exception_ptr error() const = 0;
    virtual void setError(std::exception_ptr error) = 0;

    virtual void fetchProducts() = 0;
    virtual bool createProduct(const std::string& name, const std::string& identifier,
                               std::int64_t deviceLimit, std::optional<std::int64_t> durationInSeconds) = 0;
    virtual bool updateProduct(const Uuid& id, const UpdateProductRequest& request) = 0;
    virtual bool deleteProduct(const Uuid& id) = 0;
    virtual StripeValidationResponse validateStripe(const Uuid& productID,
                                                    const std::optional<std::string>& stripeProductId,
                                                    const std::optional<std::string>& stripePriceId) = 0;
    virtual License issueLicense(const Uuid& productID, const IssueLicenseRequest& request) = 0;
};

} // namespace tarvo
