#pragma once

#include "TarvoNotarization/ASCAuthenticationKey.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo {

/// Turns an Xcode archive into an app bundle signed for Developer ID distribution with
/// `xcodebuild -exportArchive`, and finds the app inside an archive.
class ArchiveExporter {
public:
    /// How an export signs.
    struct Signing {
        /// Xcode-managed signing; xcodebuild may update provisioning, signing in with the key
        /// when one is given.
        struct Automatic {
            std::optional<ASCAuthenticationKey> authentication;
            bool operator==(const Automatic&) const = default;
        };
        /// A named certificate and the profiles to use, keyed by bundle identifier.
        struct Manual {
            std::string identity;
            std::map<std::string, std::string> provisioningProfiles;
            bool operator==(const Manual&) const = default;
        };

        std::variant<Automatic, Manual> value;
        bool operator==(const Signing&) const = default;
    };

    /// Exports the archive into a new folder "TarvoExport-<UUID>" of the temporary directory
    /// (left for the caller, who removes it when done; a failed export removes it) and returns
    /// the exported app's path. Throws ArchiveExportError, the
    /// errors of ASCAuthenticationKey::withKeyFile, the file system's and the launcher's errors.
    static std::filesystem::path exportArchive(const std::filesystem::path& archive,
                                               const std::string& teamID, const Signing& signing);

    /// The app inside an archive: "Products/" joined with the "ApplicationPath" of the archive's
    /// Info.plist. A path that is absolute or climbs out with ".." counts as missing. Throws
    /// ArchiveExportError::missingApplicationPath.
    static std::filesystem::path appURL(const std::filesystem::path& archive);

    /// The ExportOptions property list (XML) for the team and signing.
    static std::string exportOptionsPlist(const std::string& teamID, const Signing& signing);

    /// xcodebuild's arguments for an export; `keyPath` is the key file of automatic signing with
    /// a key.
    static std::vector<std::string> exportArguments(const std::filesystem::path& archive,
                                                    const std::filesystem::path& exportFolder,
                                                    const Signing& signing,
                                                    const std::optional<std::filesystem::path>& keyPath);
};

} // namespace tarvo
