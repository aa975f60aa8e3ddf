#pragma once

// The licensing changes both programs make on the service (products created, changed and
// deleted, licences and devices revoked), each settled by serviceOutcome's one judgement: a
// failure that does not prove the change refused is settled by reading what the service holds,
// and one that stays unknown throws serviceOutcome::ChangeUnknownError, whose text ends with
// `check` (how the user sees what the service holds). A change that was refused, or that the
// read shows not made after the service answered, rethrows its own error.

#include "Models/Product.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoAPI/ProductRecords.hpp"

#include <optional>
#include <string>

namespace tarvo::licensingChanges {

/// The product created; after a lost answer, the app's product that holds what was sent.
ProductResponse createProduct(APIClient& client, const Uuid& appID, const CreateProductRequest& request,
                              const std::string& check);
/// Whether `product` holds every value that `request` sets.
bool holdsUpdate(const UpdateProductRequest& request, const Product& product);
/// The product as it is after the change. A change to values the product already held leaves
/// no trace a read could find, so a failure of it is not settled by one: `heldBefore` says
/// whether it held them (the caller's last read); nothing reads the product first.
ProductResponse updateProduct(APIClient& client, const Uuid& appID, const Uuid& productID,
                              const UpdateProductRequest& request, const std::string& check,
                              std::optional<bool> heldBefore = std::nullopt);
void deleteProduct(APIClient& client, const Uuid& appID, const Uuid& productID, const std::string& check);
void revokeLicense(APIClient& client, const Uuid& appID, const Uuid& productID, const Uuid& licenseID,
                   const std::string& check);
void revokeActivation(APIClient& client, const Uuid& appID, const Uuid& productID, const Uuid& licenseID,
                      const Uuid& activationID, const std::string& check);

} // namespace tarvo::licensingChanges
