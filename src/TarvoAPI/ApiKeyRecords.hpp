#pragma once

#include "TarvoAPI/RecordCoding.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// One API key as the list shows it; the list never carries the secret token.
struct ApiKeyResponse {
    Uuid id;
    std::string name;
    std::vector<std::string> scopes;
    ServiceDate createdAt;
    std::optional<ServiceDate> lastUsedAt;
    std::optional<ServiceDate> expiresAt;

    bool operator==(const ApiKeyResponse&) const = default;
};

/// The answer to a key's creation: the only record that carries its token.
struct CreatedApiKeyResponse {
    Uuid id;
    std::string name;
    std::vector<std::string> scopes;
    SecretText token;
    ServiceDate createdAt;
    std::optional<ServiceDate> expiresAt;
};

struct CreateApiKeyRequest {
    std::string name;
    std::vector<std::string> scopes;
    std::optional<ServiceDate> expiresAt;
};

void to_json(Json& out, const ApiKeyResponse& key);
void from_json(const Json& in, ApiKeyResponse& key);
void to_json(Json& out, const CreatedApiKeyResponse& key);
void from_json(const Json& in, CreatedApiKeyResponse& key);
void to_json(Json& out, const CreateApiKeyRequest& request);

} // namespace tarvo
