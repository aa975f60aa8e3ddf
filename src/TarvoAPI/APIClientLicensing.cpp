/*
 * Builds the requests for an app's products, their licences and the activations of those licences.
 * The path helpers nest, each extending the one before it, so a change to the products path
 * reaches the product, licence and activation paths as well. Listing and reading licences go
 * directly under the app and need no product, whereas issuing and revoking go through the product
 * that owns the licence. Optional filters become query items only when they hold a value.
 */
#include "TarvoAPI/APIClient.hpp"

namespace tarvo {

namespace {

std::string productsPath(const Uuid& appID) { return "/v1/apps/" + appID.toString() + "/products"; }

std::string productPath(const Uuid& appID, const Uuid& productID) {
    return productsPath(appID) + "/" + productID.toString();
}

// For app A, product P and licence L this gives "/v1/apps/A/products/P/licenses/L".
std::string licensePath(const Uuid& appID, const Uuid& productID, const Uuid& licenseID) {
    return productPath(appID, productID) + "/licenses/" + licenseID.toString();
}

// Treats an absent text and an empty one alike. Presence is tested first because an empty optional
// must not be dereferenced.
bool isGiven(const std::optional<std::string>& text) { return text && !text->empty(); }

} // namespace

json::PartialList<ProductResponse> APIClient::fetchProducts(const Uuid& appID) {
    return request<json::PartialList<ProductResponse>>(makeRequest(productsPath(appID)));
}

ProductResponse APIClient::createProduct(const CreateProductRequest& request, const Uuid& appID) {
    return postRequest<ProductResponse>(makeRequest(productsPath(appID)), request);
}

ProductResponse APIClient::updateProduct(const UpdateProductRequest& request, const Uuid& appID,
                                         const Uuid& productID) {
    return postRequest<ProductResponse>(makeRequest(productPath(appID, productID)), request);
}

void APIClient::deleteProduct(const Uuid& appID, const Uuid& productID) {
    requestRaw(withMethod(makeRequest(productPath(appID, productID)), HttpMethod::delete_));
}

// The two Stripe ids are independent: the query can hold both, either one or neither, and the
// request is made in each case.
StripeValidationResponse APIClient::validateStripe(const Uuid& appID, const Uuid& productID,
                                                   const std::optional<std::string>& stripeProductId,
                                                   const std::optional<std::string>& stripePriceId) {
    QueryItems query;
    if (isGiven(stripeProductId))
        query.emplace_back("stripeProductId", *stripeProductId);
    if (isGiven(stripePriceId))
        query.emplace_back("stripePriceId", *stripePriceId);
    return request<StripeValidationResponse>(
        makeRequest(productPath(appID, productID) + "/validate-stripe", query));
}

// Turns the filters that are set into query items, in a fixed order. An empty email or status
// counts as no filter, so a blank input field does not narrow the list to blank values. The status
// text is passed on without a check against known states.
json::PartialList<LicenseResponse> APIClient::fetchLicenses(const Uuid& appID,
                                                            const LicenseListQuery& filters) {
    QueryItems query;
    if (isGiven(filters.email))
        query.emplace_back("email", *filters.email);
    if (isGiven(filters.status))
        query.emplace_back("status", *filters.status);
    if (filters.productID)
        query.emplace_back("productId", filters.productID->toString());
    // Presence alone decides here, so a page of 0 is sent too.
    if (filters.page)
        query.emplace_back("page", std::to_string(*filters.page));
    return request<json::PartialList<LicenseResponse>>(
        makeRequest("/v1/apps/" + appID.toString() + "/licenses", query));
}

LicenseResponse APIClient::fetchLicense(const Uuid& appID, const Uuid& licenseID) {
    return request<LicenseResponse>(
        makeRequest("/v1/apps/" + appID.toString() + "/licenses/" + licenseID.toString()));
}

LicenseResponse APIClient::issueLicense(const IssueLicenseRequest& request, const Uuid& appID,
                                        const Uuid& productID) {
    return postRequest<LicenseResponse>(makeRequest(productPath(appID, productID) + "/licenses"), request);
}

void APIClient::revokeLicense(const Uuid& appID, const Uuid& productID, const Uuid& licenseID) {
    requestRaw(withMethod(makeRequest(licensePath(appID, productID, licenseID)), HttpMethod::delete_));
}

// The activation is addressed below its licence, so the caller needs all four ids.
void APIClient::revokeActivation(const Uuid& appID, const Uuid& productID, const Uuid& licenseID,
                                 const Uuid& activationID) {
    requestRaw(withMethod(
        makeRequest(licensePath(appID, productID, licenseID) + "/activations/" + activationID.toString()),
        HttpMethod::delete_));
}

} // namespace tarvo
