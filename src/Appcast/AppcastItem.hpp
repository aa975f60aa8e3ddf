#pragma once

#include "Models/InterimUrl.hpp"
#include "Platform/Json.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// One release as the appcast holds it: what one "item" element is written from and read into.
struct AppcastItem {
    using Date = std::chrono::system_clock::time_point;

    std::string title;
    Date pubDate;
    /// Markdown when built for writing; HTML when read from a feed.
    std::string releaseNotes;
    /// The package's URL without the cache-busting query.
    Url enclosureURL;
    std::int64_t enclosureLength = 0;
    /// The build number; the key that an upsert matches on.
    std::int64_t version = 0;
    std::string shortVersionString;
    std::string minimumSystemVersion;
    /// Base64 of the package's Ed25519 signature.
    std::string edSignature;
    /// Absent for the default channel.
    std::optional<std::string> channel;
    bool isPhasedRollout = false;
    bool isCritical = false;
    bool isPublished = false;

    bool operator==(const AppcastItem&) const = default;
};

/// Keys are the field names; every key but "channel" is required when decoding.
void to_json(Json& out, const AppcastItem& item);
void from_json(const Json& in, AppcastItem& item);

} // namespace tarvo
