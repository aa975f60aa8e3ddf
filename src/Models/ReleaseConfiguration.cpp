/*
 * Switches the beta channel of a release's publishing options on and off and converts those
 * options to and from JSON. The channel is the only member that may be missing from the JSON.
 */
#include "Models/ReleaseConfiguration.hpp"

namespace tarvo {

// Uses the same "beta" text that isBeta() compares with; the two must change together. Passing
// false also drops a channel with another name.
void ReleaseConfiguration::setBeta(bool beta) {
    if (beta)
        channel = "beta";
    else
        channel.reset();
}

void to_json(Json& out, const ReleaseConfiguration& configuration) {
    out = json::ObjectWriter()
              .set("releaseNotes", configuration.releaseNotes)
              .setIfPresent("channel", configuration.channel)
              .set("isPhasedRollout", configuration.isPhasedRollout)
              .set("isCritical", configuration.isCritical)
              .set("isPublished", configuration.isPublished)
              .take();
}

void from_json(const Json& in, ReleaseConfiguration& configuration) {
    json::ObjectReader reader(in);
    // Assigned to the caller's object only once each member has been read, so a failed decode
    // changes nothing there.
    ReleaseConfiguration decoded;
    decoded.releaseNotes = reader.required<std::string>("releaseNotes");
    decoded.channel = reader.optional<std::string>("channel");
    decoded.isPhasedRollout = reader.required<bool>("isPhasedRollout");
    decoded.isCritical = reader.required<bool>("isCritical");
    decoded.isPublished = reader.required<bool>("isPublished");
    configuration = std::move(decoded);
}

} // namespace tarvo
