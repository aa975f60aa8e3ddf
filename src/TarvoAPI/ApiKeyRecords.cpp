/*
 * Converts API key records to and from JSON: the entry of the key list, the answer to a creation,
 * and the creation request, which is only written. Both readers fill a local record and move it
 * into the caller's at the end, so a read that throws part-way leaves the caller's record as it
 * was.
 */
#include "TarvoAPI/ApiKeyRecords.hpp"

namespace tarvo {

void to_json(Json& out, const ApiKeyResponse& key) {
    out = json::ObjectWriter()
              .set("id", key.id)
              .set("name", key.name)
              .set("scopes", key.scopes)
              .set("createdAt", key.createdAt)
              .setIfPresent("lastUsedAt", key.lastUsedAt)
              .setIfPresent("expiresAt", key.expiresAt)
              .take();
}

void from_json(const Json& in, ApiKeyResponse& key) {
    json::ObjectReader reader(in);
    ApiKeyResponse out;
    out.id = reader.required<Uuid>("id");
    out.name = reader.required<std::string>("name");
    out.scopes = reader.required<std::vector<std::string>>("scopes");
    out.createdAt = reader.required<ServiceDate>("createdAt");
    out.lastUsedAt = reader.optional<ServiceDate>("lastUsedAt");
    out.expiresAt = reader.optional<ServiceDate>("expiresAt");
    key = std::move(out);
}

// Unlike the list entry, this record writes the token and has no lastUsedAt.
void to_json(Json& out, const CreatedApiKeyResponse& key) {
    out = json::ObjectWriter()
              .set("id", key.id)
              .set("name", key.name)
              .set("scopes", key.scopes)
              .set("token", key.token)
              .set("createdAt", key.createdAt)
              .setIfPresent("expiresAt", key.expiresAt)
              .take();
}

void from_json(const Json& in, CreatedApiKeyResponse& key) {
    json::ObjectReader reader(in);
    CreatedApiKeyResponse out;
    out.id = reader.required<Uuid>("id");
    out.name = reader.required<std::string>("name");
    out.scopes = reader.required<std::vector<std::string>>("scopes");
    // The token is read as required, because an answer to a creation is of no use without it.
    out.token = reader.required<SecretText>("token");
    out.createdAt = reader.required<ServiceDate>("createdAt");
    out.expiresAt = reader.optional<ServiceDate>("expiresAt");
    key = std::move(out);
}

// The name and scopes are written even when empty; an absent expiresAt leaves its key out.
void to_json(Json& out, const CreateApiKeyRequest& request) {
    out = json::ObjectWriter()
              .set("name", request.name)
              .set("scopes", request.scopes)
              .setIfPresent("expiresAt", request.expiresAt)
              .take();
}

} // namespace tarvo
