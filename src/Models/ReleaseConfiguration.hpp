#pragma once

#include "Platform/Json.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// The publishing options of a release about to be made. An absent channel is the default one.
struct ReleaseConfiguration {
    std::string releaseNotes;
    std::optional<std::string> channel;
    bool isPhasedRollout = false;
    bool isCritical = false;
    bool isPublished = true;

    bool isBeta() const { return channel == "beta"; }
    void setBeta(bool beta);

    bool operator==(const ReleaseConfiguration&) const = default;
};

/// Decoding requires every member but "channel": the defaults above do not fill in missing ones.
void to_json(Json& out, const ReleaseConfiguration& configuration);
void from_json(const Json& in, ReleaseConfiguration& configuration);

} // namespace tarvo
