#pragma once

#include "TarvoAPI/ReleaseRecords.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// The service's record of one hosted app, with its releases in the service's order.
struct AppResponse {
    Uuid id;
    std::string name;
    std::string bundleIdentifier;
    std::optional<std::string> edDSAPublicKey;
    std::optional<Url> fullReleaseNotesURL;
    std::optional<Url> iconURL;
    Url appcastURL;
    std::optional<std::string> customDomain;
    std::optional<std::string> licensePublicKey;
    std::optional<SecretText> stripeSecretKey;
    std::optional<SecretText> stripeWebhookSecret;
    bool stripeManagedPayments = false;
    std::vector<ReleaseResponse> releases;
    /// The releases of the list that could not be read, as they came; written back in place.
    std::vector<json::UnreadableEntry> unreadableReleases;

    static AppResponse fromJson(const Json& in);

    bool operator==(const AppResponse&) const = default;
};

struct CreateAppRequest {
    std::string name;
    std::string bundleIdentifier;
    std::string edDSAPublicKey;
};

/// The body of an app change: only `id` is required, the rest is sent when present.
struct UpdateAppRequest {
    Uuid id;
    std::optional<std::string> edDSAPublicKey;
    std::optional<Url> fullReleaseNotesURL;
    std::optional<std::string> customDomain;
    std::optional<SecretText> stripeSecretKey;
    std::optional<SecretText> stripeWebhookSecret;
    std::optional<bool> stripeManagedPayments;
};

void to_json(Json& out, const AppResponse& app);
void to_json(Json& out, const CreateAppRequest& request);
void from_json(const Json& in, CreateAppRequest& request);
void to_json(Json& out, const UpdateAppRequest& request);

} // namespace tarvo
