#pragma once

#include "Platform/JsonCoding.hpp"
#include "Platform/Url.hpp"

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

    /// Keys are the field names; every key but "channel" is required.
    static AppcastItem fromJson(const Json& in);

    bool operator==(const AppcastItem&) const = default;
};

void to_json(Json& out, const AppcastItem& item);

} // namespace tarvo
