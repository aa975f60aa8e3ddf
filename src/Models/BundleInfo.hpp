#pragma once

#include "Platform/JsonCoding.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// What an application bundle's Info.plist says. Its identity is the bundle identifier.
struct BundleInfo {
    /// The file URL of the .app folder.
    Url url;
    std::string name;
    std::string identifier;
    std::string minimumSystemVersion;
    /// The build number ("CFBundleVersion" as a decimal integer).
    std::int64_t version = 0;
    std::string versionString;
    std::optional<Url> appIcon;
    std::optional<std::string> sparklePublicEDKey;
    std::optional<Url> sparkleFeedURL;
    bool sparkleEnableSystemProfiling = false;

    /// The largest Info.plist read, from a bundle or out of an archive: far above any real one,
    /// and a bound on what a hostile one costs.
    static constexpr std::uint64_t maximumInfoPlistBytes = 2 << 20;
    /// The largest app icon copied out of a disk image or an archive, for the same reasons.
    static constexpr std::uint64_t maximumIconBytes = 64 << 20;

    /// Reads Contents/Info.plist of the bundle at `bundleURL` (XML or binary property list).
    /// Throws BundleInfoError for the first key that fails, in the order the keys are checked,
    /// after noInfoDictionary for a missing file and unreadableInfoDictionary for one that is
    /// not a property-list dictionary or is larger than maximumInfoPlistBytes.
    static BundleInfo read(const Url& bundleURL);
    static BundleInfo fromJson(const Json& in);
    /// The bundle's "CFBundleIdentifier" alone, as a bundle that is otherwise incomplete still
    /// reports it; nothing when Info.plist cannot be read or holds no such text.
    static std::optional<std::string> readIdentifier(const Url& bundleURL);

    const std::string& id() const { return identifier; }
    /// "1.2.3 (45)".
    std::string versionDescription() const;

    bool operator==(const BundleInfo&) const = default;
};

/// The name (without ".icns") of the icon resource that the bundle's Contents/Info.plist names:
/// "CFBundleIconName", else "CFBundleIconFile", else "AppIcon", cut at its first "."; absent
/// when the Info.plist cannot be read as a dictionary.
std::optional<std::string> declaredIconName(const std::filesystem::path& bundle);

/// The main executable's file name that the bundle's Contents/Info.plist names
/// ("CFBundleExecutable"); absent when it names none or the Info.plist cannot be read.
std::optional<std::string> declaredExecutableName(const std::filesystem::path& bundle);

/// An optional sign followed by one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parseBuildNumber(std::string_view text);

void to_json(Json& out, const BundleInfo& info);

} // namespace tarvo
