/*
 * Turns the records decoded from the service's answers into the model types. The conversions nest:
 * an app converts its releases, and a licence converts its activations and product, with
 * convertAll handling the lists. Each takes its record by const reference and builds a new value,
 * so the record can still be used afterwards. Most fields are handed over unchanged.
 */
#include "TarvoAPI/ModelConversions.hpp"

namespace tarvo {

namespace {

/// Each element converted in turn: same length, same order.
template <class To, class From, class Convert>
std::vector<To> convertAll(const std::vector<From>& records, Convert convert) {
    std::vector<To> values;
    // The final length is known, so the vector allocates once at most.
    values.reserve(records.size());
    for (const From& record : records)
        values.push_back(convert(record));
    return values;
}

} // namespace

// Values are matched to Release by position, not by name. A field added or moved there needs the
// same change here, and swapping two neighbours of one type would still compile.
Release toRelease(const ReleaseResponse& response) {
    return Release{response.id,
                   response.title,
                   response.bundleVersion,
                   response.bundleVersionString,
                   response.releaseNotes,
                   response.minimumSystemVersion,
                   response.fileSize,
                   response.downloadURL,
                   response.channel,
                   response.isPhasedRollout,
                   response.isCritical,
                   response.isPublished,
                   response.createdAt,
                   response.updatedAt};
}

// Matched by position as well. The unreadable releases go along as they came, so the app still
// holds them after the conversion.
ServerApp toServerApp(const AppResponse& response) {
    return ServerApp{response.id,
                     response.name,
                     response.bundleIdentifier,
                     response.edDSAPublicKey,
                     response.fullReleaseNotesURL,
                     response.iconURL,
                     response.appcastURL,
                     response.customDomain,
                     response.licensePublicKey,
                     response.stripeSecretKey,
                     response.stripeWebhookSecret,
                     response.stripeManagedPayments,
                     convertAll<Release>(response.releases, toRelease),
                     response.unreadableReleases};
}

App toApp(const AppResponse& response) { return App(toServerApp(response)); }

// The order of the values has to follow Product's own.
Product toProduct(const ProductResponse& response) {
    return Product{response.id,
                   response.name,
                   response.identifier,
                   response.deviceLimit,
                   response.durationInSeconds,
                   response.stripeProductId,
                   response.stripePriceId,
                   response.licenseCount,
                   response.createdAt};
}

LicenseActivation toLicenseActivation(const ActivationResponse& response) {
    return LicenseActivation{response.id, response.hardwareId, response.name, response.lastValidatedAt,
                             response.createdAt};
}

// Fields are assigned by name, so their order does not matter here. The list takes in only the
// activations that could be read, and its length can be below activationCount.
License toLicense(const LicenseResponse& response) {
    License license;
    license.id = response.id;
    license.key = response.key;
    license.expiresAt = response.expiresAt;
    license.customerEmail = response.customerEmail;
    license.activationCount = response.activationCount;
    license.activations = convertAll<LicenseActivation>(response.activations, toLicenseActivation);
    license.createdAt = response.createdAt;
    license.product = toProduct(response.product);
    license.subscriptionState = response.subscriptionState;
    return license;
}

// The scopes are passed on exactly as the service listed them, and the record's expiresAt is not
// carried over.
APIKey toAPIKey(const ApiKeyResponse& response) {
    return APIKey{response.id, response.name, response.scopes, response.createdAt, response.lastUsedAt};
}

// The scopes go through apiKeyScope::effective first, unlike those in toAPIKey, so the two results
// need not list the same scopes. Of the record's other fields, the id, name and token are kept,
// but neither date.
CreatedAPIKey toCreatedAPIKey(const CreatedApiKeyResponse& response) {
    return CreatedAPIKey{response.id, response.name, apiKeyScope::effective(response.scopes), response.token};
}

} // namespace tarvo
