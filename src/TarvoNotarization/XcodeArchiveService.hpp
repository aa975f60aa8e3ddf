#pragma once

#include "Models/XcodeBuildConfiguration.hpp"
#include "TarvoNotarization/ASCAuthenticationKey.hpp"
#include "TarvoNotarization/ArchiveExporter.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo {

/// Asks xcodebuild about an Xcode project or workspace (its schemes, a scheme's bundle
/// identifier) and archives a scheme. Every operation runs xcodebuild to its end on the calling
/// thread and keeps nothing between calls. Failures are XcodeArchiveError unless said otherwise.
class XcodeArchiveService {
public:
    /// How xcodebuild signs an archive.
    struct Signing {
        /// Xcode-managed signing, as for an export: with a key, xcodebuild signs in to Apple's
        /// developer services with it and may create and update provisioning.
        using Automatic = ArchiveExporter::Signing::Automatic;
        /// A named certificate with a named provisioning profile, optionally for a named team.
        struct Manual {
            std::string identity;
            std::string profileSpecifier;
            std::optional<std::string> teamID;
            bool operator==(const Manual&) const = default;
        };
        /// Ad-hoc signing without a certificate.
        struct AdHoc {
            bool operator==(const AdHoc&) const = default;
        };

        std::variant<Automatic, Manual, AdHoc> value;
        bool operator==(const Signing&) const = default;
    };

    /// Receives each line of xcodebuild's output while it runs, and the runner's own notes.
    using OutputLineHandler = std::function<void(const std::string& line)>;

    static constexpr const char* stallTimeoutVariable = "TARVO_ARCHIVE_STALL_TIMEOUT";
    static constexpr const char* idleGraceVariable = "TARVO_ARCHIVE_COMPLETE_IDLE_GRACE";
    static constexpr const char* clonedSourcePackagesVariable = "TARVO_CLONED_SOURCE_PACKAGES_DIR";

    /// Archives `scheme` into a new "<scheme>-<UUID>.xcarchive" folder of the temporary
    /// directory, which belongs to the caller. An attempt that hangs is killed and, unless its
    /// archive is complete, repeated (three attempts at most). Throws XcodeArchiveError
    /// (provisioningProfileRequired when xcodebuild asks for a profile) and the errors of
    /// ASCAuthenticationKey::withKeyFile.
    static std::filesystem::path archive(const std::filesystem::path& projectURL, ProjectType projectType,
                                         const std::string& scheme, const Signing& signing,
                                         const std::map<std::string, std::string>& buildSettingOverrides,
                                         const OutputLineHandler& onOutputLine = {});

    /// The scheme's PRODUCT_BUNDLE_IDENTIFIER from xcodebuild's build settings.
    static std::string bundleIdentifier(const std::filesystem::path& projectURL, ProjectType projectType,
                                        const std::string& scheme);

    /// The project's scheme names, sorted by code point.
    static std::vector<std::string> listSchemes(const std::filesystem::path& projectURL,
                                                ProjectType projectType);

    /// The bundle identifier of the first application target in `-showBuildSettings -json`
    /// output, else of its first target; nothing when there is none or the text is no such list.
    static std::optional<std::string> parseBundleIdentifier(const std::string& output);

    /// The sorted scheme names of a `-list -json` output. Throws failedToParseSchemes or
    /// noSchemesFound.
    static std::vector<std::string> parseSchemes(const std::string& output, ProjectType projectType);

    /// xcodebuild's signing arguments; `keyPath` is the key file of automatic signing with a key.
    static std::vector<std::string> signingArguments(const Signing& signing,
                                                     const std::optional<std::filesystem::path>& keyPath);

    /// "-clonedSourcePackagesDirPath" and the folder that TARVO_CLONED_SOURCE_PACKAGES_DIR names,
    /// read now; empty when it is unset or empty.
    static std::vector<std::string> clonedSourcePackagesArguments();

    /// "-workspace" or "-project".
    static std::string projectOption(ProjectType projectType);
};

} // namespace tarvo
