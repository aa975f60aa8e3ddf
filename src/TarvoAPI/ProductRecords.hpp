#pragma once

#include "TarvoAPI/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// The service's record of one licensing product.
struct ProductResponse {
    Uuid id;
    std::string name;
    std::string identifier;
    std::int64_t deviceLimit = 0;
    /// Absent for perpetual licences.
    std::optional<std::int64_t> durationInSeconds;
    std::optional<std::string> stripeProductId;
    std::optional<std::string> stripePriceId;
    std::int64_t licenseCount = 0;
    ServiceDate createdAt;

    bool operator==(const ProductResponse&) const = default;
};

struct CreateProductRequest {
    std::string name;
    std::string identifier;
    std::int64_t deviceLimit = 0;
    std::optional<std::int64_t> durationInSeconds;
};

/// Every field is sent only when present; the identifier cannot be changed.
struct UpdateProductRequest {
    std::optional<std::string> name;
    std::optional<std::int64_t> deviceLimit;
    std::optional<std::int64_t> durationInSeconds;
    std::optional<std::string> stripeProductId;
    std::optional<std::string> stripePriceId;
};

/// The service's verdict on Stripe identifiers; a flag is absent when it was not judged.
struct StripeValidationResponse {
    std::optional<bool> stripeProductValid;
    std::optional<bool> stripePriceValid;

    bool operator==(const StripeValidationResponse&) const = default;
};

void to_json(Json& out, const ProductResponse& product);
void from_json(const Json& in, ProductResponse& product);
void to_json(Json& out, const CreateProductRequest& request);
void to_json(Json& out, const UpdateProductRequest& request);
void to_json(Json& out, const StripeValidationResponse& response);
void from_json(const Json& in, StripeValidationResponse& response);

} // namespace tarvo
