#pragma once

#include "Models/Release.hpp"
#include "Models/StorageConfiguration.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// A self-hosted app: its packages and appcast live in the user's own S3-compatible storage.
/// The releases live in memory only and never reach the stored form.
struct LocalApp {
    std::string bundleIdentifier;
    std::optional<std::string> edDSAPublicKey;
    std::optional<Url> iconURL;
    Uuid id;
    std::string name;
    std::vector<Release> releases;
    StorageConfiguration storage;

    Url appcastURL() const { return storage.appcastURL(); }
    /// The stable link of the newest package: the name, ".", and the newest release's package
    /// extension under the storage's prefix. Absent without releases, or when the newest one has
    /// no download URL.
    std::optional<Url> downloadURL() const;

    static LocalApp mock();
    /// Ignores a "releases" member: the decoded record has none.
    static LocalApp fromJson(const Json& in);

    bool operator==(const LocalApp&) const = default;
};

/// No "releases" member is ever written.
void to_json(Json& out, const LocalApp& app);

} // namespace tarvo
