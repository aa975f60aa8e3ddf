#pragma once

#include "Models/APIKeyScope.hpp"
#include "Platform/JsonCoding.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// One API key of the account as the service lists it; it never carries the secret token.
struct APIKey {
    using Date = std::chrono::system_clock::time_point;

    Uuid id;
    std::string name;
    /// Exactly as the service reports them, in its order.
    std::vector<std::string> scopes;
    Date createdAt;
    std::optional<Date> lastUsedAt;

    APIKeyScope scope() const { return apiKeyScope::effective(scopes); }

    bool operator==(const APIKey&) const = default;
};

void to_json(Json& out, const APIKey& key);
void from_json(const Json& in, APIKey& key);

} // namespace tarvo
