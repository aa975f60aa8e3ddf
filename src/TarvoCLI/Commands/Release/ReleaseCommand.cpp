/*
 * Drives a release from its parsed options to a published update or a local package. One
 * ReleaseRun is passed through the phases, and each fills fields that later ones read: the input
 * kind decides how the bundle is obtained, the bundle's identifier selects the settings, and these
 * decide packaging, notarization and signing. Cheap checks stand ahead of the long archive build
 * where possible. Exceptions from the phases meet in one handler in run, which reports them and
 * gives status 1.
 */
#include "TarvoCLI/Commands/Release/ReleaseCommand.hpp"

#include "TarvoCLI/Commands/Release/ReleaseArchive.hpp"
#include "TarvoCLI/Commands/Release/ReleaseProvisioningProfile.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseFailureHandler.hpp"
#include "TarvoCLI/Commands/Release/ReleaseInput.hpp"
#include "TarvoCLI/Commands/Release/ReleaseLocalOutput.hpp"
#include "TarvoCLI/Commands/Release/ReleaseNotarizationCheck.hpp"
#include "TarvoCLI/Commands/Release/ReleasePublishing.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"
#include "TarvoCLI/Output/CIEnvironment.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoNotarization/XcodeArchiveService.hpp"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>

namespace tarvo {

namespace fs = std::filesystem;

void ReleaseCommand::configure(CLI::App& app) {
    // Kept because run needs the same parser object twice, to finish the parsing and to print help
    // text. So configure must have been called before run, and the parser must outlive the
    // command's run.
    app_ = &app;
    options_.configure(app);
}

int ReleaseCommand::run(CommandEnvironment& environment) {
    // Comes first because the output context below is built from the finished options, such as the
    // format.
    options_.finishParsing(*app_);
    ReleaseRun run{.options = options_,
                   .environment = environment,
                   .ctx = OutputContext::make(options_.format,
                                              !options_.nonInteractive &&
                                                  !CIEnvironment::isActive(environment.variables),
                                              environment.streams, environment.variables)};
    // Questions need a person at a terminal: without one, a question ends the run with
    // "confirmation_required" instead of reading the end of the input as an answer.
    run.ctx.interactive = run.ctx.interactive && run.ctx.terminal->interactive();
    try {
        // The returned bool is dropped on purpose of the status: a user who declines an
        // unnotarized release ends with 0, while declining to generate a signing key throws and
        // ends with 1.
        runPhases(run);
        return 0;
    } catch (...) {
        ReleaseFailureHandler::report(std::current_exception(), run.ctx,
                                      [this] { return CommandTree::helpText(app_); });
        return 1;
    }
}

bool ReleaseCommand::runPhases(ReleaseRun& run) {
    const OutputContext& ctx = run.ctx;
    ReleaseInput::checkOptionText(options_);
    if (options_.beta)
        ctx.terminal->errorStream() << "warning: --beta is deprecated; use --channel beta instead.\n"
                                    << std::flush;
    run.channel = ReleaseInput::resolveChannel(options_.channel, options_.beta);

    // Read once and reused, so the input path, the output folder check and the local output all
    // refer to the same folder.
    const fs::path workingDirectory = fs::current_path();
    run.input = ReleaseInput::resolveInputURL(options_.path, workingDirectory);
    run.inputKind = ReleaseInput::kindOf(run.input);
    ReleaseInput::checkOptionsForInput(options_, run.inputKind);
    // Checked here so that an unusable folder stops the run before the archive is built, not
    // after.
    if (options_.output)
        ReleaseLocalOutput::checkOutputFolder(*options_.output, workingDirectory);
    if (run.inputKind != ReleaseInputKind::bundle)
        run.provisioningProfile = resolveArchiveProvisioningProfile(run);

    // An Xcode archive given as input takes the second branch: it is already built, so its
    // metadata is only read. Both branches must leave run.importedBundle filled, since everything
    // below reads the bundle.
    if (run.inputKind == ReleaseInputKind::project || run.inputKind == ReleaseInputKind::workspace)
        archiveProject(run);
    else
        run.importedBundle = ReleaseInput::extractMetadataWithProgress(run.input, ctx);

    const BundleInfo& info = run.bundle().bundleInfo();
    run.settings = ReleaseSettingsResolution::resolveReleaseSettings(run, info.identifier);
    // The identifier now comes from the bundle itself. This covers an archive given directly,
    // which never passes through archiveProject, and a project whose identifier could not be read
    // before its build.
    ReleaseSettingsResolution::requireDiskImageForArchive(
        run, std::holds_alternative<PackageFormat::Dmg>(
                 ReleaseSettingsResolution::packageFormat(run.settings).value));
    // Only a disk image is code-signed, so only then is the keychain asked for its identities.
    if (run.settings.settings && run.settings.settings->dmgEnabled)
        ReleaseSettingsResolution::validate(*run.settings.settings, run.environment.codesignIdentities());
    run.exportSigning = ReleaseSettingsResolution::exportSigning(run);
    const NotarizationPolicy policy =
        ReleaseSettingsResolution::resolvedNotarizationPolicy(run, run.settings.settings);
    ReleaseSettingsResolution::displayReleaseSettings(run.settings.settings, policy, run.bundle().kind(),
                                                      ctx);
    ReleaseSettingsResolution::displayVersionOverride(run.versionOverride, options_.buildNumber, ctx);
    const PackageFormat format = ReleaseSettingsResolution::packageFormat(run.settings);
    // Asked before the signing key is fetched, so a user who declines here causes no key to be
    // generated or copied in the keychain.
    if (!ReleaseNotarizationCheck::confirmUnnotarizedRelease(run, format, policy))
        return false;
    // Needed by both endings, the local package as well as the published update, so it stands
    // before they part.
    run.privateKey = ReleaseCredentials::getSigningKey(run, info);

    if (options_.output) {
        ReleaseLocalOutput::executeLocalOutput(run, *options_.output, workingDirectory);
        return true;
    }
    ReleasePublishing::publish(run);
    return true;
}

std::optional<ResolvedProvisioningProfile>
ReleaseCommand::resolveArchiveProvisioningProfile(ReleaseRun& run) {
    return ReleaseProvisioningProfile::resolve(run, fs::current_path(), std::chrono::system_clock::now());
}

void ReleaseCommand::archiveProject(ReleaseRun& run) {
    // An empty --scheme "" is refused like a missing one.
    if (!options_.scheme || options_.scheme->empty())
        throw CLIError("missing_argument",
                       "--scheme is required when releasing from an Xcode project or workspace");
    const std::string& scheme = *options_.scheme;
    const ProjectType projectType =
        run.inputKind == ReleaseInputKind::workspace ? ProjectType::workspace : ProjectType::project;
    // Three cases: "automatic" asks for the released builds, another given value is resolved with
    // the current time, and without the option the number stays empty and the project keeps its
    // own.
    std::optional<std::int64_t> buildNumber;
    if (options_.buildNumber && options_.buildNumber->kind() == BuildNumber::Kind::automatic)
        buildNumber = ReleaseArchive::resolveAutoBuildNumber(run, run.input, projectType, scheme);
    else if (options_.buildNumber)
        buildNumber = options_.buildNumber->resolve(std::chrono::system_clock::now());
    // Set before the build because its settings are passed to xcodebuild, and kept in the run
    // because the finished bundle is compared with it below.
    run.versionOverride = ReleaseVersionOverride{buildNumber, options_.marketingVersion};
    refuseArchiveWithoutDiskImage(run, projectType, scheme);

    auto archive = ReleaseArchive::archiveProjectWithProgress(
        run, run.input, projectType, scheme, run.versionOverride.buildSettings(), run.provisioningProfile);
    run.archiveAuthentication = std::move(archive.authentication);
    run.importedBundle = ReleaseInput::extractMetadataWithProgress(archive.archiveURL, run.ctx);
    try {
        // A project can ignore settings passed from outside. If build 42 was asked for and the
        // bundle still says 7, the run stops here instead of releasing 7.
        run.versionOverride.verify(run.bundle().bundleInfo());
    } catch (const ReleaseVersionOverrideError& mismatch) {
        throw CLIError::buildVersionOverrideIgnored(mismatch);
    }
}

void ReleaseCommand::refuseArchiveWithoutDiskImage(const ReleaseRun& run, ProjectType projectType,
                                                   const std::string& scheme) {
    // The archive takes minutes and its app can only go out in a disk image: a run that will
    // package a ZIP archive, or lacks what its disk image needs, is refused before it. When the scheme's
    // identifier cannot be read here, the archive's own run reports the project's fault, and the check after
    // it holds.
    std::optional<ReleaseSettings> stored;
    // With --no-dmg the stored settings cannot change the answer, so neither xcodebuild nor the
    // settings store is asked and stored stays empty.
    if (!options_.noDmg) {
        std::string identifier;
        try {
            identifier = options_.bundleId
                             ? *options_.bundleId
                             : XcodeArchiveService::bundleIdentifier(run.input, projectType, scheme);
        } catch (const std::exception&) {
            // Returning is no approval: runPhases repeats the disk image check once the bundle has
            // been read.
            return;
        }
        stored = run.environment.openSettings()->getReleaseSettings(identifier);
    }
    const bool diskImage = ReleaseSettingsResolution::buildsDiskImage(options_, stored);
    ReleaseSettingsResolution::requireDiskImageForArchive(run, diskImage);
    // Runs only for a disk image, as these options have no meaning for another package.
    if (diskImage)
        ReleaseSettingsResolution::requireDiskImageOptions(run, stored);
}

} // namespace tarvo
