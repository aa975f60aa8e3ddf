#pragma once

#include "Platform/JsonCoding.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// A licensing product of a service-hosted app. Its JSON form is also the service's.
struct Product {
    using Date = std::chrono::system_clock::time_point;

    Uuid id;
    std::string name;
    /// In the slug form that slugified() produces; not checked here.
    std::string identifier;
    std::int64_t deviceLimit = 0;
    /// Absent for perpetual licences.
    std::optional<std::int64_t> durationInSeconds;
    std::optional<std::string> stripeProductId;
    std::optional<std::string> stripePriceId;
    std::int64_t licenseCount = 0;
    Date createdAt;

    bool operator==(const Product&) const = default;
};

void to_json(Json& out, const Product& product);
void from_json(const Json& in, Product& product);

} // namespace tarvo
