#pragma once

#include "Models/CodesignIdentity.hpp"
#include "Models/NotarizationPolicy.hpp"
#include "Models/PackageFormat.hpp"
#include "Models/Required.hpp"
#include "Platform/JsonCoding.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// The release settings of one app, stored under "releaseSettings." and its bundle identifier.
struct ReleaseSettings {
    CodesignIdentity codesignIdentity;
    /// The notarization tool's keychain profile; empty means: do not notarize.
    std::string keychainProfile;
    /// True: each release is a disk image; false: a ZIP archive. Every construction says which:
    /// the default of true belongs to decoding only.
    Required<bool> dmgEnabled;
    std::optional<bool> showWatermark;
    std::optional<Url> dmgBackgroundURL;

    /// skip for an empty profile, else notarize with that profile exactly as stored.
    NotarizationPolicy notarizationPolicy() const;
    /// The stored watermark and background are not consulted: the caller resolves them first.
    PackageFormat packageFormat(bool watermark, std::optional<Url> background) const;

    /// A missing or null "dmgEnabled" reads as true.
    static ReleaseSettings fromJson(const Json& in);

    bool operator==(const ReleaseSettings&) const = default;
};

void to_json(Json& out, const ReleaseSettings& settings);

} // namespace tarvo
