/*
 * Keeps an app's product list in step with the service. Create, update and delete hand a callable
 * to changeThenReload(), which runs it under operation_ and then reads the list again through
 * reload(). state_ is held only around single reads and writes of the fields, so a reader does not
 * wait for a request in progress. validateStripe() and issueLicense() take neither lock and leave
 * their exceptions to the caller.
 */
#include "TarvoCore/App/LicensingController.hpp"

#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/LicenseIssue.hpp"
#include "TarvoCore/Services/LicensingChanges.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

namespace tarvo {

namespace {

const std::string productsCheck = "The products are read again: check the list before changing it again.";

} // namespace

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

// The caller must already hold operation_. It is not recursive, so locking it again here would
// deadlock both callers.
void LicensingController::reload() {
    store(isLoading_, true, "isLoading");
    try {
        // Filled aside and stored in one step: a request or conversion that throws leaves the
        // earlier list in place.
        std::vector<Product> products;
        const json::PartialList<ProductResponse> listed = apiClient_->fetchProducts(appID_);
        for (const ProductResponse& response : listed.readable)
            products.push_back(toProduct(response));
        store(products_, std::move(products), "products");
        // Unreadable entries do not fail the reload: the readable ones are already stored, and the
        // notice goes to the error property. A reload without trouble leaves an earlier error
        // standing.
        if (std::exception_ptr unreadable = unreadableEntriesNotice(listed.unreadable, entryNoun::product))
            setError(unreadable);
    } catch (const std::exception&) {
        setError(std::current_exception());
    }
    store(isLoading_, false, "isLoading");
}

bool LicensingController::changeThenReload(const std::function<void()>& change) {
    std::lock_guard operation(operation_);
    try {
        change();
    } catch (const serviceOutcome::ChangeUnknownError&) {
        // What the service holds is the only answer left: the list shows it.
        const std::exception_ptr unknown = std::current_exception();
        reload();
        // Set after reload(), which may store an error of its own; in this order the unknown
        // outcome is the one that remains. The false returned next means the change was not
        // confirmed, not that it surely failed.
        setError(unknown);
        return false;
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
        licensingChanges::createProduct(
            *apiClient_, appID_, CreateProductRequest{name, identifier, deviceLimit, durationInSeconds},
            productsCheck);
    });
}

bool LicensingController::updateProduct(const Uuid& id, const UpdateProductRequest& request) {
    // The list as last read tells whether the change would leave a trace: no request more.
    std::optional<bool> heldBefore;
    // Works on a copy of the list, taken before changeThenReload() locks operation_. heldBefore
    // stays empty when the id is not in that copy.
    for (const Product& product : products())
        if (product.id == id)
            heldBefore = licensingChanges::holdsUpdate(request, product);
    return changeThenReload([&] {
        // For a product missing from the list, true is passed, as if it had already held the
        // requested values.
        licensingChanges::updateProduct(*apiClient_, appID_, id, request, productsCheck,
                                        heldBefore.value_or(true));
    });
}

bool LicensingController::deleteProduct(const Uuid& id) {
    return changeThenReload([&] { licensingChanges::deleteProduct(*apiClient_, appID_, id, productsCheck); });
}

StripeValidationResponse
LicensingController::validateStripe(const Uuid& productID, const std::optional<std::string>& stripeProductId,
                                    const std::optional<std::string>& stripePriceId) {
    return apiClient_->validateStripe(appID_, productID, stripeProductId, stripePriceId);
}

License LicensingController::issueLicense(const Uuid& productID, const IssueLicenseRequest& request) {
    LicenseIssue issue(*apiClient_, appID_, productID, request, journal_);
    // With the customer e-mail E the text reads "Check the product's licenses of E in the Licenses
    // window"; without one the "of" part drops out.
    return toLicense(issue.send("Check the product's licenses" +
                                (request.customerEmail ? " of " + *request.customerEmail : std::string()) +
                                " in the Licenses window"));
}

} // namespace tarvo
