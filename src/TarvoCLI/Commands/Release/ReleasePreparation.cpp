/*
 * Packages the imported build for a release and decides whether a failed export gets a second try.
 * prepareBinaryWithProgress settles the notarization policy, reclaims old disk images and then
 * calls prepare inside a progress step; if the export lacks a provisioning profile,
 * escalatedExportSigning supplies the signing for the retry. prepare hands the run's values to
 * BinaryPreparationService and turns its result into a PreparedBinary. The run's private key must
 * be set before prepare is called.
 */
#include "TarvoCLI/Commands/Release/ReleasePreparation.hpp"

#include "Platform/Base64.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/GuiSession.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoDMG/DiskImageTools.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"

namespace tarvo {

namespace ReleasePreparation {

std::optional<ArchiveExporter::Signing>
escalatedExportSigning(const std::optional<ArchiveExporter::Signing>& after,
                       const std::optional<NotarizationCredentials>& credentials) {
    if (!credentials)
        return std::nullopt;
    // Credentials of another kind hold no key to authenticate with, so there is nothing to
    // escalate to.
    const auto* key = std::get_if<NotarizationCredentials::APIKey>(&credentials->value);
    if (key == nullptr)
        return std::nullopt;
    // Signing that already had a source of profiles returns nothing, and the caller then rethrows
    // the first error. Manual signing with an empty profile list passes both tests and becomes
    // automatic signing with the key.
    if (after) {
        if (const auto* automatic = std::get_if<ArchiveExporter::Signing::Automatic>(&after->value);
            automatic && automatic->authentication)
            return std::nullopt;
        if (const auto* manual = std::get_if<ArchiveExporter::Signing::Manual>(&after->value);
            manual && !manual->provisioningProfiles.empty())
            return std::nullopt;
    }
    return ArchiveExporter::Signing{
        ArchiveExporter::Signing::Automatic{ASCAuthenticationKey(key->keyID, key->issuer, key->keyData)}};
}

std::string_view packageExtension(const ReleaseRun& run) {
    switch (run.bundle().kind()) {
    case ImportedBundle::Kind::dmg:
        return "dmg";
    case ImportedBundle::Kind::zip:
        return "zip";
    case ImportedBundle::Kind::app:
    case ImportedBundle::Kind::archivedApp:
        break;
    }
    // Only app and archivedApp builds get here. A ZIP build returns "zip" above even when the
    // settings ask for a disk image.
    return ReleaseSettingsResolution::packageFormat(run.settings).fileExtension();
}

void reclaimImagesOfEndedRuns(const ReleaseRun& run) {
    if (!std::holds_alternative<PackageFormat::Dmg>(
            ReleaseSettingsResolution::packageFormat(run.settings).value))
        return;
    // An image that a killed run left attached would meet this one as a device in use; one that
    // will not detach is told, and tried again by the next run.
    for (const auto& notice : DiskImageTools::detachLeftByEndedRuns())
        run.ctx.warn(notice);
}

PreparedBinary prepare(const ReleaseRun& run, const NotarizationPolicy& policy,
                       const std::optional<ArchiveExporter::Signing>& signing,
                       const BinaryPreparationService::StepHandler& onStep) {
    const PackageFormat format = ReleaseSettingsResolution::packageFormat(run.settings);
    if (std::holds_alternative<PackageFormat::Dmg>(format.value))
        GuiSession::ensureStarted(run.environment.variables);
    const BinaryPreparationService service;
    auto result =
        service.prepareBinary(run.bundle(), run.privateKey.value(), format, policy, signing, onStep);
    // The raw signature bytes become Base64 text here. shouldCleanup is passed on because the
    // caller, not this function, removes a temporary package.
    return {.fileURL = Url::fromFilePath(result.fileURL.string()),
            .bundleInfo = run.bundle().bundleInfo(),
            .signature = base64Encode(result.signature),
            .shouldCleanup = result.shouldCleanup};
}

PreparedBinary prepareBinaryWithProgress(const ReleaseRun& run) {
    const NotarizationPolicy policy =
        ReleaseSettingsResolution::resolvedNotarizationPolicy(run, run.settings.settings);
    std::optional<PreparedBinary> prepared;
    reclaimImagesOfEndedRuns(run);
    const std::string name = sanitizeForTerminal(run.bundle().bundleInfo().name);
    run.ctx.terminal->progress(
        {"Preparing " + name, "Build artifact ready", "Failed to prepare binary"}, [&](ProgressStep& step) {
            auto onStep = [&](ReleaseStep entered) { step.setMessage(std::string(description(entered))); };
            try {
                prepared = prepare(run, policy, run.exportSigning, onStep);
            } catch (const ArchiveExportError& failure) {
                // Other kinds of export failure leave at once, since different signing is tried
                // for a missing profile alone.
                if (failure.kind() != ArchiveExportError::Kind::provisioningProfileRequired)
                    throw;
                auto escalated = escalatedExportSigning(
                    run.exportSigning, ReleaseCredentials::resolveNotarizationCredentials(run));
                // Rethrows the original export error, so the user still learns that a profile is
                // required.
                if (!escalated)
                    throw;
                step.setMessage("Entitlements require a provisioning profile; retrying export with App Store "
                                "Connect API-key provisioning");
                // Runs inside the handler, outside the try block, so a second failure of the same
                // kind is not caught: two attempts at most.
                prepared = prepare(run, policy, escalated, onStep);
            }
        });
    // Relies on progress having run the callback and let its exceptions through; otherwise
    // `prepared` would be empty here.
    return std::move(*prepared);
}

} // namespace ReleasePreparation

} // namespace tarvo
