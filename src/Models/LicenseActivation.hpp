/*
 * Holds one device activation as a plain value and declares the two functions that carry it to and
 * from JSON.
 */
#pragma once

#include "Platform/JsonCoding.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace tarvo {

/// One device on which a licence is activated.
struct LicenseActivation {
    using Date = std::chrono::system_clock::time_point;

    Uuid id;
    std::string hardwareId;
    std::optional<std::string> name;
    std::optional<Date> lastValidatedAt;
    Date createdAt;

    // Compares all members, so a newer `lastValidatedAt` makes two records with the same `id`
    // unequal.
    bool operator==(const LicenseActivation&) const = default;
};

void to_json(Json& out, const LicenseActivation& activation);
void from_json(const Json& in, LicenseActivation& activation);

} // namespace tarvo
