#pragma once

#include "Platform/JsonCoding.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// One update of an app as a destination knows it.
struct Release {
    using Date = std::chrono::system_clock::time_point;

    Uuid id;
    std::string title;
    std::int64_t bundleVersion = 0;
    std::string bundleVersionString;
    std::string releaseNotes;
    std::string minimumSystemVersion;
    std::int64_t fileSize = 0;
    std::optional<Url> downloadURL;
    std::optional<std::string> channel;
    bool isPhasedRollout = false;
    bool isCritical = false;
    bool isPublished = false;
    std::optional<Date> createdAt;
    std::optional<Date> updatedAt;

    /// True exactly when the channel is "beta" (case-sensitive).
    bool isBeta() const;
    /// true sets the channel "beta"; false removes any channel.
    void setBeta(bool beta);
    /// "2.1 (57)".
    std::string versionDescription() const;

    static Release mock();
    static Release mock2();

    bool operator==(const Release&) const = default;
};

/// The same releases, greatest build number first; equal build numbers keep their order.
std::vector<Release> sortedByBundleVersion(const std::vector<Release>& releases);

/// The greatest build number plus one (1 for none). Throws NextBundleVersionError when the
/// greatest is already INT64_MAX: no later build number exists.
std::int64_t nextBundleVersion(const std::vector<Release>& releases);

class NextBundleVersionError : public Error {
public:
    NextBundleVersionError()
        : Error("The highest released build number is already the largest possible build number; no next "
                "build number exists.") {}
};

void to_json(Json& out, const Release& release);
void from_json(const Json& in, Release& release);

} // namespace tarvo
