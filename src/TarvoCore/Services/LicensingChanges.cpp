/*
 * Carries out product and licence changes on the service and, when a call fails without proving a
 * refusal, decides from a fresh read whether the change took effect. Each change hands
 * serviceOutcome::settle two callbacks, the request and a read that answers whether the wanted
 * result is there, plus the words for the error text. Creating and updating share a local result
 * between the two callbacks, so either can supply what is returned. Deleting and revoking return
 * nothing and take the absence of the entry as proof. No state is kept between calls.
 */
#include "TarvoCore/Services/LicensingChanges.hpp"

#include "TarvoAPI/APIError.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvo::licensingChanges {

namespace {

// Searches the app's product list rather than asking for one product; an empty result means the id
// is not listed, which deleteProduct takes as proof of the deletion.
std::optional<ProductResponse> findProduct(APIClient& client, const Uuid& appID, const Uuid& productID) {
    return findEntry(
        client.fetchProducts(appID), [&](const ProductResponse& product) { return product.id == productID; },
        "id", productID, "product " + productID.toString(), entryNoun::product);
}

/// The licence as the service holds it now; nothing once it is gone.
std::optional<LicenseResponse> findLicense(APIClient& client, const Uuid& appID, const Uuid& licenseID) {
    try {
        return client.fetchLicense(appID, licenseID);
    } catch (const APIError& failure) {
        // Only a not-found answer means the licence is gone. Turning other failures into an empty
        // result would let a failed read pass for a completed revocation.
        if (failure.kind() != APIError::Kind::notFound)
            throw;
        return std::nullopt;
    }
}

// An unset wanted value asks for nothing and so matches whatever is there: unset against 5 holds,
// 5 against 5 holds, 3 against 5 does not.
template <typename T> bool holds(const std::optional<T>& wanted, const T& now) {
    return !wanted || *wanted == now;
}

// For fields the product itself may lack: a wanted 3600 against an absent value does not hold,
// while an unset wanted value still matches both.
template <typename T> bool holds(const std::optional<T>& wanted, const std::optional<T>& now) {
    return !wanted || wanted == now;
}

} // namespace

ProductResponse createProduct(APIClient& client, const Uuid& appID, const CreateProductRequest& request,
                              const std::string& check) {
    std::optional<ProductResponse> created;
    serviceOutcome::settle([&] { created = client.createProduct(request, appID); },
                           [&] {
                               // The service keeps one product per identifier and refuses a second: one that
                               // holds what was sent is the product asked for, whichever request made it.
                               created = findEntry(
                                   client.fetchProducts(appID),
                                   [&](const ProductResponse& now) {
                                       return now.identifier == request.identifier &&
                                              now.name == request.name &&
                                              now.deviceLimit == request.deviceLimit &&
                                              now.durationInSeconds == request.durationInSeconds;
                                   },
                                   "identifier", request.identifier, "product " + request.identifier,
                                   entryNoun::product);
                               return created.has_value();
                           },
                           "The creation of product " + request.name, check);
    // settle comes back normally only when the request succeeded or the read found the product,
    // and either way `created` is filled; otherwise it has thrown before this dereference.
    return *created;
}

bool holdsUpdate(const UpdateProductRequest& request, const Product& product) {
    return holds(request.name, product.name) && holds(request.deviceLimit, product.deviceLimit) &&
           holds(request.durationInSeconds, product.durationInSeconds) &&
           holds(request.stripeProductId, product.stripeProductId) &&
           holds(request.stripePriceId, product.stripePriceId);
}

ProductResponse updateProduct(APIClient& client, const Uuid& appID, const Uuid& productID,
                              const UpdateProductRequest& request, const std::string& check,
                              std::optional<bool> heldBefore) {
    const auto holdsRequest = [&](const std::optional<ProductResponse>& product) {
        // A product that is no longer listed holds nothing, so a read that misses it never
        // confirms an update.
        return product && holdsUpdate(request, toProduct(*product));
    };
    // A change to what the product already holds leaves no trace a read could find.
    if (!heldBefore)
        heldBefore = holdsRequest(findProduct(client, appID, productID));
    std::optional<ProductResponse> updated;
    serviceOutcome::settle([&] { updated = client.updateProduct(request, appID, productID); },
                           [&] {
                               updated = findProduct(client, appID, productID);
                               // Renaming "A" to "B" and then reading "B" counts as made. If the
                               // name was "B" before, the read looks the same whether or not the
                               // request landed, so the answer is false.
                               return !*heldBefore && holdsRequest(updated);
                           },
                           "The update of product " + productID.toString(), check);
    return *updated;
}

void deleteProduct(APIClient& client, const Uuid& appID, const Uuid& productID, const std::string& check) {
    serviceOutcome::settle([&] { client.deleteProduct(appID, productID); },
                           [&] { return !findProduct(client, appID, productID); },
                           "The deletion of product " + productID.toString(), check);
}

void revokeLicense(APIClient& client, const Uuid& appID, const Uuid& productID, const Uuid& licenseID,
                   const std::string& check) {
    serviceOutcome::settle([&] { client.revokeLicense(appID, productID, licenseID); },
                           [&] { return !findLicense(client, appID, licenseID); },
                           "The revocation of license " + licenseID.toString(), check);
}

void revokeActivation(APIClient& client, const Uuid& appID, const Uuid& productID, const Uuid& licenseID,
                      const Uuid& activationID, const std::string& check) {
    serviceOutcome::settle([&] { client.revokeActivation(appID, productID, licenseID, activationID); },
                           [&] {
                               const std::optional<LicenseResponse> now =
                                   findLicense(client, appID, licenseID);
                               // A licence that is gone has no devices left, so that counts as
                               // revoked too; otherwise the id must be missing from its
                               // activations, which an empty list satisfies.
                               return !now || std::none_of(now->activations.begin(), now->activations.end(),
                                                           [&](const ActivationResponse& device) {
                                                               return device.id == activationID;
                                                           });
                           },
                           "The revocation of device " + activationID.toString(), check);
}

} // namespace tarvo::licensingChanges
