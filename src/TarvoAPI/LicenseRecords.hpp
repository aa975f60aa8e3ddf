#pragma once

#include "Models/SubscriptionState.hpp"
#include "TarvoAPI/ProductRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// One device on which a licence is activated.
struct ActivationResponse {
    Uuid id;
    std::string hardwareId;
    std::optional<std::string> name;
    std::optional<ServiceDate> lastValidatedAt;
    ServiceDate createdAt;

    bool operator==(const ActivationResponse&) const = default;
};

/// The service's record of one licence, with its activations and its product embedded.
struct LicenseResponse {
    Uuid id;
    std::string key;
    /// Absent for a licence that never expires.
    std::optional<ServiceDate> expiresAt;
    std::optional<std::string> customerEmail;
    /// As the service counts them; not tied to the length of `activations`.
    std::int64_t activationCount = 0;
    std::vector<ActivationResponse> activations;
    /// The activations of the list that could not be read, as they came; written back in place.
    std::vector<json::UnreadableEntry> unreadableActivations;
    ServiceDate createdAt;
    ProductResponse product;
    std::optional<SubscriptionState> subscriptionState;

    bool operator==(const LicenseResponse&) const = default;
};

/// Every field is sent only when present; a flag set to false is sent as false.
struct IssueLicenseRequest {
    std::optional<std::string> customerEmail;
    std::optional<bool> sendEmail;
    std::optional<bool> neverExpires;
    std::optional<ServiceDate> expiresAt;
};

void to_json(Json& out, const ActivationResponse& activation);
void from_json(const Json& in, ActivationResponse& activation);
void to_json(Json& out, const LicenseResponse& license);
void from_json(const Json& in, LicenseResponse& license);
void to_json(Json& out, const IssueLicenseRequest& request);

} // namespace tarvo
