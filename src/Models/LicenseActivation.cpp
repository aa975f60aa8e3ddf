/*
 * Writes an activation as a JSON object and reads it back under the same keys. `name` and
 * `lastValidatedAt` may be absent in both directions; the other three members are required.
 */
#include "Models/LicenseActivation.hpp"

namespace tarvo {

void to_json(Json& out, const LicenseActivation& activation) {
    out = json::ObjectWriter()
              .set("id", activation.id)
              .set("hardwareId", activation.hardwareId)
              .setIfPresent("name", activation.name)
              .setIfPresent("lastValidatedAt", activation.lastValidatedAt)
              .set("createdAt", activation.createdAt)
              .take();
}

// The target is assigned only after all members have been read, so an exception part-way leaves it
// unchanged.
void from_json(const Json& in, LicenseActivation& activation) {
    json::ObjectReader reader(in);
    LicenseActivation decoded;
    decoded.id = reader.required<Uuid>("id");
    decoded.hardwareId = reader.required<std::string>("hardwareId");
    decoded.name = reader.optional<std::string>("name");
    decoded.lastValidatedAt = reader.optional<LicenseActivation::Date>("lastValidatedAt");
    decoded.createdAt = reader.required<LicenseActivation::Date>("createdAt");
    activation = std::move(decoded);
}

} // namespace tarvo
