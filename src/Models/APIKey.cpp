/*
 * Converts an API key to and from JSON, leaving out the last-used date when there is none.
 */
#include "Models/APIKey.hpp"

namespace tarvo {

void to_json(Json& out, const APIKey& key) {
    out = json::ObjectWriter()
              .set("id", key.id)
              .set("name", key.name)
              .set("scopes", key.scopes)
              .set("createdAt", key.createdAt)
              .setIfPresent("lastUsedAt", key.lastUsedAt)
              .take();
}

void from_json(const Json& in, APIKey& key) {
    json::ObjectReader reader(in);
    // Filled in a local and moved out at the end, so a member that fails to decode leaves the
    // caller's key unchanged.
    APIKey decoded;
    decoded.id = reader.required<Uuid>("id");
    decoded.name = reader.required<std::string>("name");
    decoded.scopes = reader.required<std::vector<std::string>>("scopes");
    decoded.createdAt = reader.required<APIKey::Date>("createdAt");
    decoded.lastUsedAt = reader.optional<APIKey::Date>("lastUsedAt");
    key = std::move(decoded);
}

} // namespace tarvo
