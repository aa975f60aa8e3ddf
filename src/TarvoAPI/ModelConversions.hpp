#pragma once

// The service's records as the shared data model's values. Plain field copies: nothing is
// sorted, trimmed, defaulted or derived, except that nested records are converted with their
// own conversion and a new key's scopes become one scope.

#include "Models/APIKey.hpp"
#include "Models/App.hpp"
#include "Models/CreatedAPIKey.hpp"
#include "Models/License.hpp"
#include "Models/LicenseActivation.hpp"
#include "Models/Product.hpp"
#include "Models/Release.hpp"
#include "Models/ServerApp.hpp"
#include "TarvoAPI/ApiKeyRecords.hpp"
#include "TarvoAPI/AppRecords.hpp"
#include "TarvoAPI/LicenseRecords.hpp"

namespace tarvo {

Release toRelease(const ReleaseResponse& response);
/// The releases keep the service's order.
ServerApp toServerApp(const AppResponse& response);
/// Always the service-hosted case.
App toApp(const AppResponse& response);

Product toProduct(const ProductResponse& response);
LicenseActivation toLicenseActivation(const ActivationResponse& response);
/// `activationCount` is copied, not recounted from the activations.
License toLicense(const LicenseResponse& response);
/// The key's expiry has no place in the model and is dropped.
APIKey toAPIKey(const ApiKeyResponse& response);
/// Full access exactly when "full" is among the scopes.
CreatedAPIKey toCreatedAPIKey(const CreatedApiKeyResponse& response);

} // namespace tarvo
