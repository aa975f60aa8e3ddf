#pragma once

#include "Models/CodesignIdentity.hpp"
#include "Models/NotarizationPolicy.hpp"
#include "Models/PackageFormat.hpp"
#include "Models/ReleaseVersionOverride.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"
#include "TarvoCLI/Models/BuildNumber.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// How a release is packaged, signed and notarized: the app's stored release settings merged
/// with this run's options. Nothing here writes the stored settings.
namespace ReleaseSettingsResolution {

/// The settings, watermark and background for the app. None with --no-dmg, or when neither the
/// store nor --codesign-identity / --keychain-profile gives any. Throws CLIError
/// "missing_argument" for a disk image without identity or notarization, CodesigningError for
/// an identity that is not installed, the background check's DMGCreationError, and the API
/// key's CLIError "invalid_argument".
ResolvedReleaseSettings resolveReleaseSettings(const ReleaseRun& run, const std::string& bundleIdentifier);

/// Whether a run with these options packages a disk image for an app with these stored
/// settings: never with --no-dmg, else when the options or the store give settings and the
/// stored ones do not turn the disk image off.
bool buildsDiskImage(const ReleaseOptions& options, const std::optional<ReleaseSettings>& stored);

/// The options that a disk image needs when the store gives no settings: --codesign-identity
/// naming an installed identity, then a notarization or its refusal, checked in that order.
/// Throws CLIError "missing_argument", or CodesigningError::identityNotFound and the identity
/// listing's error.
void requireDiskImageOptions(const ReleaseRun& run, const std::optional<ReleaseSettings>& stored);

/// Only a disk image can carry an exported archive: a project or archive release that will
/// package a ZIP archive is refused (TarvoError archivedAppRequiresDMG).
void requireDiskImageForArchive(const ReleaseRun& run, bool buildsDiskImage);

/// The first installed identity with exactly this name; CodesigningError::identityNotFound else.
CodesignIdentity resolveCodesignIdentity(const ReleaseRun& run, const std::string& name);

/// A disk image needs its identity among the keychain's (compared by hash). Throws
/// CodesigningError::identityNotFound, or the identity listing's error.
void validate(const ReleaseSettings& settings, const std::vector<CodesignIdentity>& identities);

/// skip with --skip-notarization; else the API key when one is given; else the settings'
/// keychain profile when not empty; else skip. Throws the API key's CLIError.
NotarizationPolicy resolvedNotarizationPolicy(const ReleaseRun& run,
                                              const std::optional<ReleaseSettings>& settings);

/// zip without settings or with the disk image turned off; else the disk image.
PackageFormat packageFormat(const ResolvedReleaseSettings& resolved);

/// How an archive is exported: the archive's own API key, else the provisioning profile, else
/// the settings' identity when it was asked for or nobody can be asked; else the default.
std::optional<ArchiveExporter::Signing> exportSigning(const ReleaseRun& run);

/// "Skipped", the keychain profile's name, or "ASC API key (" + key ID + ")".
std::string notarizationDescription(const NotarizationPolicy& policy);

/// Text mode only: the "Release Settings" table, as the run with this input will package:
/// a disk image or ZIP archive given as the build goes out as it is, and only an image is
/// notarized then.
void displayReleaseSettings(const std::optional<ReleaseSettings>& settings, const NotarizationPolicy& policy,
                            ImportedBundle::Kind input, const OutputContext& ctx);
/// Text mode only, and only when something is overridden: the "Version Override" table.
void displayVersionOverride(const ReleaseVersionOverride& versionOverride,
                            const std::optional<BuildNumber>& source, const OutputContext& ctx);

/// The warning that --dmg-background has no effect on this run, when it was given.
void noteIgnoredBackgroundFlag(const ReleaseRun& run);

} // namespace ReleaseSettingsResolution

} // namespace tarvo
