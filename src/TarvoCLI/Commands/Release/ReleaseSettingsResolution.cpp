/*
 * Merges an app's stored release settings with the run's options into the decision how to package,
 * sign and notarize, and prints that decision. resolveReleaseSettings does the merging; an empty
 * result stands for a plain ZIP archive, which is how packageFormat reads it.
 * requireDiskImageOptions runs the same identity and notarization checks on their own, without
 * building any settings. exportSigning reads the archive key, the provisioning profile and the
 * settings from the run itself, so those must be filled in before it is called.
 */
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"

#include "TarvoCore/Services/ReleaseController/ReleaseSettingsValidation.hpp"

#include "Models/Overloaded.hpp"
#include "Models/TarvoError.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoDMG/DMGBackgroundNormalizer.hpp"
#include "TarvoDMG/DMGConfiguration.hpp"
#include "TarvoNotarization/CodesigningError.hpp"

#include <algorithm>

namespace tarvo {

namespace ReleaseSettingsResolution {

bool buildsDiskImage(const ReleaseOptions& options, const std::optional<ReleaseSettings>& stored) {
    // Without stored settings either signing option is enough to ask for a disk image. With them,
    // dmgEnabled decides: an app stored with the disk image off still gives false when
    // --codesign-identity is passed.
    if (options.noDmg || (!options.codesignIdentity && !options.keychainProfile && !stored))
        return false;
    return !stored || stored->dmgEnabled;
}

void requireDiskImageForArchive(const ReleaseRun& run, bool buildsDiskImage) {
    // A bundle passes with or without a disk image; projects, workspaces and archives need one.
    if (run.inputKind != ReleaseInputKind::bundle && !buildsDiskImage)
        throw TarvoError(TarvoError::Kind::archivedAppRequiresDMG);
}

namespace {

/// The disk image's identity: the installed one that --codesign-identity names, else the stored
/// one; without either the disk image cannot be signed.
CodesignIdentity diskImageIdentity(const ReleaseRun& run, const std::optional<ReleaseSettings>& stored) {
    if (run.options.codesignIdentity)
        return resolveCodesignIdentity(run, *run.options.codesignIdentity);
    // Reached, for example, when --keychain-profile is given alone and nothing is stored: a
    // profile can notarize but names no signing identity.
    if (!stored)
        throw CLIError("missing_argument", "--codesign-identity is required for DMG releases");
    return stored->codesignIdentity;
}

/// Without stored settings a disk image needs a notarization, or the flag that refuses one.
void requireNotarizationChoice(const ReleaseRun& run, const std::optional<ReleaseSettings>& stored) {
    const ReleaseOptions& options = run.options;
    // The tests run from left to right, so the API key is resolved last, and an error in it can
    // surface here only when neither flag has settled the question.
    if (!stored && !options.skipNotarization && !options.keychainProfile &&
        !ReleaseCredentials::resolveNotarizationCredentials(run))
        throw CLIError(
            "missing_argument",
            "No notarization configured for this DMG release. Provide --keychain-profile, ASC API-key "
            "credentials (--asc-api-key-id/--asc-api-issuer/--asc-api-key or "
            "ASC_API_KEY_ID/ASC_API_ISSUER/ASC_API_KEY), or --skip-notarization.");
}

} // namespace

// Runs the checks for their exceptions alone: the identity found is dropped, and
// resolveReleaseSettings looks it up again.
void requireDiskImageOptions(const ReleaseRun& run, const std::optional<ReleaseSettings>& stored) {
    const ReleaseOptions& options = run.options;
    // Stored settings already hold an identity, and without either signing option a run with
    // nothing stored packages a ZIP archive, so there is nothing to require.
    if (stored || (!options.codesignIdentity && !options.keychainProfile))
        return;
    // The identity is settled before the notarization, as the full resolution does.
    diskImageIdentity(run, stored);
    requireNotarizationChoice(run, stored);
}

ResolvedReleaseSettings resolveReleaseSettings(const ReleaseRun& run, const std::string& bundleIdentifier) {
    const ReleaseOptions& options = run.options;
    // Settings that cannot be read stop the run here, before anything is packaged: taken as
    // none, they would publish an unsigned ZIP archive. A run that packages no disk image needs
    // none of them.
    const std::optional<ReleaseSettings> stored =
        options.noDmg ? std::nullopt : run.environment.openSettings()->getReleaseSettings(bundleIdentifier);
    // Stored settings whose disk image is turned off do not end here. They go on below and are
    // returned with dmgEnabled false.
    if (options.noDmg || (!options.codesignIdentity && !options.keychainProfile && !stored)) {
        noteIgnoredBackgroundFlag(run);
        return {};
    }
    ResolvedReleaseSettings resolved;
    // An option that was given wins, even when it says false. Otherwise the stored choice counts,
    // and a missing or unset one means no watermark.
    resolved.watermark = options.watermark.value_or(stored && stored->showWatermark.value_or(false));
    const bool dmgEnabled = buildsDiskImage(options, stored);
    // The second case in which the flag has no effect: there are settings, but they turn the disk
    // image off.
    if (!dmgEnabled)
        noteIgnoredBackgroundFlag(run);
    if (dmgEnabled) {
        std::optional<Url> background;
        // The option replaces the stored background. Its tilde is expanded here because a shell
        // can hand over a form like --dmg-background=~/bg.png unexpanded.
        if (options.dmgBackground)
            background = absoluteFileURL(expandTilde(*options.dmgBackground, run.environment.variables));
        else if (stored)
            background = stored->dmgBackgroundURL;
        if (background) {
            const auto window = DMGConfiguration::defaultConfiguration().windowPointSize();
            // Checked against the default window size before it is accepted, so an unsuitable
            // image stops the run here and not during packaging. A URL that yields no file path is
            // checked by its text.
            DMGBackgroundNormalizer::validate(background->filePath().value_or(background->text()), window);
            resolved.background = background;
        }
    }
    // Neither signing option was given, so the early return above guarantees stored settings here.
    // They are taken over whole, without looking up the identity or asking for a notarization.
    if (!options.codesignIdentity && !options.keychainProfile) {
        resolved.settings = stored;
        return resolved;
    }
    const CodesignIdentity identity = diskImageIdentity(run, stored);
    requireNotarizationChoice(run, stored);
    std::string keychainProfile;
    // --skip-notarization empties the profile even when one is given or stored. Otherwise the
    // option beats the stored profile, so --codesign-identity alone keeps the stored one. With
    // nothing stored and an API key, the profile stays empty.
    if (options.skipNotarization)
        keychainProfile.clear();
    else if (options.keychainProfile)
        keychainProfile = *options.keychainProfile;
    else if (stored)
        keychainProfile = stored->keychainProfile;
    // The watermark and background stay unset in these settings because they travel beside them in
    // the resolved result, from where packageFormat takes them.
    resolved.settings = ReleaseSettings{.codesignIdentity = identity,
                                        .keychainProfile = keychainProfile,
                                        .dmgEnabled = dmgEnabled,
                                        .showWatermark = std::nullopt,
                                        .dmgBackgroundURL = std::nullopt};
    return resolved;
}

CodesignIdentity resolveCodesignIdentity(const ReleaseRun& run, const std::string& name) {
    const std::vector<CodesignIdentity> identities = run.environment.codesignIdentities();
    auto found = std::find_if(identities.begin(), identities.end(),
                              [&](const CodesignIdentity& identity) { return identity.name == name; });
    if (found == identities.end())
        throw CodesigningError::identityNotFound(name);
    return *found;
}

// Wraps the list in a callable for the function of the same name in the enclosing namespace; the
// qualified call keeps this one from calling itself.
void validate(const ReleaseSettings& settings, const std::vector<CodesignIdentity>& identities) {
    ::tarvo::validate(settings, [&] { return identities; });
}

NotarizationPolicy resolvedNotarizationPolicy(const ReleaseRun& run,
                                              const std::optional<ReleaseSettings>& settings) {
    if (run.options.skipNotarization)
        return {NotarizationPolicy::Skip{}};
    // Asked before the settings, so credentials found here win even over a --keychain-profile
    // given for this run.
    if (auto credentials = ReleaseCredentials::resolveNotarizationCredentials(run))
        return {NotarizationPolicy::Notarize{std::move(*credentials)}};
    // An empty profile is how resolveReleaseSettings records that there is none, so it must not be
    // passed on as a name.
    if (settings && !settings->keychainProfile.empty())
        return {NotarizationPolicy::Notarize{
            {NotarizationCredentials::KeychainProfile{settings->keychainProfile}}}};
    return {NotarizationPolicy::Skip{}};
}

PackageFormat packageFormat(const ResolvedReleaseSettings& resolved) {
    if (!resolved.settings)
        return {PackageFormat::Zip{}};
    return resolved.settings->packageFormat(resolved.watermark, resolved.background);
}

std::optional<ArchiveExporter::Signing> exportSigning(const ReleaseRun& run) {
    if (run.archiveAuthentication)
        return ArchiveExporter::Signing{ArchiveExporter::Signing::Automatic{run.archiveAuthentication}};
    // Maps the bundle identifier to the profile's UUID. bundle() throws when no bundle has been
    // imported yet, so the import must come first.
    if (run.provisioningProfile)
        return ArchiveExporter::Signing{ArchiveExporter::Signing::Manual{
            run.provisioningProfile->identity, {{run.bundle().id(), run.provisioningProfile->specifier}}}};
    const auto& settings = run.settings.settings;
    // In an interactive run without --codesign-identity the stored identity is not taken silently;
    // the empty result leaves the choice to the caller.
    if (settings && (run.options.codesignIdentity || !run.ctx.interactive))
        return ArchiveExporter::Signing{
            ArchiveExporter::Signing::Manual{settings->codesignIdentity.name, {}}};
    return std::nullopt;
}

std::string notarizationDescription(const NotarizationPolicy& policy) {
    // std::visit needs one return type for all alternatives, hence the explicit std::string: the
    // bare literal would give a const char* and not compile. There is no catch-all, so a new
    // alternative has to be handled here.
    return std::visit(
        Overloaded{[](const NotarizationPolicy::Skip&) -> std::string { return "Skipped"; },
                   [](const NotarizationPolicy::Notarize& notarize) {
                       return std::visit(
                           Overloaded{[](const NotarizationCredentials::KeychainProfile& profile) {
                                          return profile.name;
                                      },
                                      [](const NotarizationCredentials::APIKey& key) {
                                          return "ASC API key (" + key.keyID + ")";
                                      }},
                           notarize.credentials.value);
                   }},
        policy.value);
}

void displayReleaseSettings(const std::optional<ReleaseSettings>& settings, const NotarizationPolicy& policy,
                            ImportedBundle::Kind input, const OutputContext& ctx) {
    if (ctx.format != OutputFormat::text)
        return;
    ctx.terminal->write("\n");
    ctx.info(primary("Release Settings"));
    std::vector<std::vector<std::string>> rows;
    // The input is looked at before the settings: a ZIP archive given as the build ends in the
    // last branch even when the settings ask for a disk image. That branch shows "Skipped"
    // whatever the policy says.
    if (input == ImportedBundle::Kind::dmg)
        rows = {{"Package Format", "DMG"},
                {"Codesigning", "Skipped"},
                {"Notarization", sanitizeForTerminal(notarizationDescription(policy))}};
    else if (settings && settings->dmgEnabled && input != ImportedBundle::Kind::zip)
        rows = {{"Package Format", "DMG"},
                {"Codesign Identity", sanitizeForTerminal(settings->codesignIdentity.name)},
                {"Notarization", sanitizeForTerminal(notarizationDescription(policy))}};
    else
        rows = {{"Package Format", "ZIP"}, {"Codesigning", "Skipped"}, {"Notarization", "Skipped"}};
    ctx.terminal->table({"Setting", "Value"}, rows);
    ctx.terminal->write("\n");
}

void displayVersionOverride(const ReleaseVersionOverride& versionOverride,
                            const std::optional<BuildNumber>& source, const OutputContext& ctx) {
    if (ctx.format != OutputFormat::text || versionOverride.isEmpty())
        return;
    std::vector<std::vector<std::string>> rows;
    if (versionOverride.buildNumber) {
        std::string value = std::to_string(*versionOverride.buildNumber);
        // Tells how the number was chosen, for example "42 (auto)". Without a source, or with
        // another kind, the bare number is shown.
        if (source && source->kind() == BuildNumber::Kind::automatic)
            value += " (auto)";
        else if (source && source->kind() == BuildNumber::Kind::timestamp)
            value += " (timestamp)";
        rows.push_back({"Build Number", value});
    }
    if (versionOverride.marketingVersion)
        rows.push_back({"Marketing Version", sanitizeForTerminal(*versionOverride.marketingVersion)});
    ctx.terminal->write("\n");
    ctx.info(primary("Version Override"));
    ctx.terminal->table({"Setting", "Value"}, rows);
    ctx.terminal->write("\n");
}

void noteIgnoredBackgroundFlag(const ReleaseRun& run) {
    // Unlike the two tables, this does not depend on the text format.
    if (run.options.dmgBackground)
        run.ctx.terminal->alert(
            AlertKind::warning,
            "--dmg-background was ignored because no DMG will be built for this release.");
}

} // namespace ReleaseSettingsResolution

} // namespace tarvo
