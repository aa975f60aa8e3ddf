/*
 * Recognizes Developer ID identities and converts identities to and from JSON.
 */
#include "Models/CodesignIdentity.hpp"

namespace tarvo {

// Searching backwards from position 0 can match only at the start, making this a prefix test.
bool CodesignIdentity::isDeveloperID() const { return name.rfind("Developer ID Application:", 0) == 0; }

void to_json(Json& out, const CodesignIdentity& identity) {
    out = json::ObjectWriter()
              .set("hash", identity.hash)
              .set("name", identity.name)
              .set("teamID", identity.teamID)
              .take();
}

void from_json(const Json& in, CodesignIdentity& identity) {
    json::ObjectReader reader(in);
    auto hash = reader.required<std::string>("hash");
    auto name = reader.required<std::string>("name");
    // Assigned last, so a failed read leaves the target unchanged.
    identity = CodesignIdentity{std::move(hash), std::move(name), reader.required<std::string>("teamID")};
}

} // namespace tarvo
