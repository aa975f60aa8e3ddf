#pragma once

#include "Ed25519/PrivateKey.hpp"
#include "Models/ImportedBundle.hpp"
#include "Models/ReleaseSettings.hpp"
#include "Models/ReleaseVersionOverride.hpp"
#include "TarvoCLI/Commands/Release/ReleaseOptions.hpp"
#include "TarvoCLI/Output/OutputContext.hpp"
#include "TarvoNotarization/ASCAuthenticationKey.hpp"
#include "TarvoNotarization/ArchiveExporter.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

struct CommandEnvironment;

/// What the release command was given, decided from the input's extension (exact case).
enum class ReleaseInputKind { project, workspace, archive, bundle };

/// A provisioning profile handed to the run, reduced to what signing needs.
struct ResolvedProvisioningProfile {
    std::string identity;
    /// The profile's UUID.
    std::string specifier;
    std::optional<std::string> teamID;
};

/// The settings a release packages with: absent settings mean a ZIP without code signing.
struct ResolvedReleaseSettings {
    std::optional<ReleaseSettings> settings;
    bool watermark = false;
    std::optional<Url> background;
};

/// One release run: its options, its surroundings and output, and the values each phase hands
/// to the next. Lives for one run only; nothing of it is stored.
struct ReleaseRun {
    const ReleaseOptions& options;
    CommandEnvironment& environment;
    OutputContext ctx;

    std::optional<std::string> channel;
    std::filesystem::path input;
    ReleaseInputKind inputKind = ReleaseInputKind::bundle;
    std::optional<ResolvedProvisioningProfile> provisioningProfile;
    /// The App Store Connect key the archive was provisioned with, if it was.
    std::optional<ASCAuthenticationKey> archiveAuthentication;
    ReleaseVersionOverride versionOverride;
    std::optional<ImportedBundle> importedBundle;
    ResolvedReleaseSettings settings;
    std::optional<ArchiveExporter::Signing> exportSigning;
    std::optional<PrivateKey> privateKey;

    /// The value of an environment variable, or nothing when it is unset or empty.
    std::optional<std::string> variable(const std::string& name) const;
    /// The option's value when it is not empty, else the variable's.
    std::optional<std::string> optionOrVariable(const std::optional<std::string>& option,
                                                const std::string& name) const;
    const ImportedBundle& bundle() const { return importedBundle.value(); }
};

} // namespace tarvo
