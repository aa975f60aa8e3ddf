#pragma once

#include "TarvoAPI/RecordCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// The service's record of one release.
struct ReleaseResponse {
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
    std::optional<ServiceDate> createdAt;
    std::optional<ServiceDate> updatedAt;

    bool operator==(const ReleaseResponse&) const = default;
};

/// The body of a new release; the app is named here, not in the path.
struct CreateReleaseRequest {
    std::string title;
    std::int64_t bundleVersion = 0;
    std::string bundleVersionString;
    std::string releaseNotes;
    std::string minimumSystemVersion;
    std::int64_t fileSize = 0;
    /// Base64 of the package's Ed25519 signature.
    std::string signature;
    bool isPublished = false;
    std::optional<std::string> channel;
    bool isPhasedRollout = false;
    bool isCritical = false;
    std::optional<Uuid> criticalUpdateBelowReleaseID;
    Uuid appID;

    bool operator==(const CreateReleaseRequest&) const = default;
};

/// The body of a release change: only `id` is required, the rest is sent when present.
struct UpdateReleaseRequest {
    Uuid id;
    std::optional<std::string> title;
    std::optional<std::int64_t> bundleVersion;
    std::optional<std::string> bundleVersionString;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> minimumSystemVersion;
    std::optional<std::string> signature;
    std::optional<std::string> channel;
    std::optional<bool> isPhasedRollout;
    std::optional<bool> isCritical;
    std::optional<bool> isPublished;
    std::optional<Uuid> criticalUpdateBelowReleaseID;
};

void to_json(Json& out, const ReleaseResponse& release);
void from_json(const Json& in, ReleaseResponse& release);
void to_json(Json& out, const CreateReleaseRequest& request);
void from_json(const Json& in, CreateReleaseRequest& request);
void to_json(Json& out, const UpdateReleaseRequest& request);

} // namespace tarvo
