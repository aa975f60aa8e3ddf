#include "TarvoCLI/Commands/Release/ReleaseCommand.hpp"

#include "TarvoCLI/Commands/Release/ReleaseArchive.hpp"
#include "TarvoCLI/Commands/Release/ReleaseProvisioningProfile.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseFailureHandler.hpp"
#include "TarvoCLI/Commands/Release/ReleaseInput.hpp"
#include "TarvoCLI/Commands/Release/ReleaseLocalOutput.hpp"
#include "TarvoCLI/Commands/Release/ReleaseNotarizationCheck.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"
#include "TarvoCLI/Output/CIEnvironment.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>

namespace tarvo {

namespace fs = std::filesystem;

void ReleaseCommand::configure(CLI::App& app) {
    app_ = &app;
    options_.configure(app);
}

int ReleaseCommand::run(CommandEnvironment& environment) {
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

    const fs::path workingDirectory = fs::current_path();
    run.input = ReleaseInput::resolveInputURL(options_.path, workingDirectory);
    run.inputKind = ReleaseInput::kindOf(run.input);
    ReleaseInput::checkOptionsForInput(options_, run.inputKind);
    if (run.inputKind != ReleaseInputKind::bundle)
        run.provisioningProfile = resolveArchiveProvisioningProfile(run);

    if (run.inputKind == ReleaseInputKind::project || run.inputKind == ReleaseInputKind::workspace)
        archiveProject(run);
    else
        run.importedBundle = ReleaseInput::extractMetadataWithProgress(run.input, ctx);

    const BundleInfo& info = run.bundle().bundleInfo();
    run.settings = ReleaseSettingsResolution::resolveReleaseSettings(run, info.identifier);
    // Only a disk image is code-signed, so only then is the keychain asked for its identities.
    if (run.settings.settings && run.settings.settings->dmgEnabled)
        ReleaseSettingsResolution::validate(*run.settings.settings, run.environment.codesignIdentities());
    run.exportSigning = ReleaseSettingsResolution::exportSigning(run);
    const NotarizationPolicy policy =
        ReleaseSettingsResolution::resolvedNotarizationPolicy(run, run.settings.settings);
    ReleaseSettingsResolution::displayReleaseSettings(run.settings.settings, policy, ctx);
    ReleaseSettingsResolution::displayVersionOverride(run.versionOverride, options_.buildNumber, ctx);
    const PackageFormat format = ReleaseSettingsResolution::packageFormat(run.settings);
    if (!ReleaseNotarizationCheck::confirmUnnotarizedRelease(run, format, policy))
        return false;
    run.privateKey = ReleaseCredentials::getSigningKey(run, info);

    if (options_.output) {
        ReleaseLocalOutput::executeLocalOutput(run, *options_.output, workingDirectory);
        return true;
    }
    publish(run);
    return true;
}

std::optional<ResolvedProvisioningProfile>
ReleaseCommand::resolveArchiveProvisioningProfile(ReleaseRun& run) {
    return ReleaseProvisioningProfile::resolve(run, fs::current_path(), std::chrono::system_clock::now());
}

void ReleaseCommand::archiveProject(ReleaseRun& run) {
    if (!options_.scheme || options_.scheme->empty())
        throw CLIError("missing_argument",
                       "--scheme is required when releasing from an Xcode project or workspace");
    const std::string& scheme = *options_.scheme;
    const ProjectType projectType =
        run.inputKind == ReleaseInputKind::workspace ? ProjectType::workspace : ProjectType::project;
    std::optional<std::int64_t> buildNumber;
    if (options_.buildNumber && options_.buildNumber->kind() == BuildNumber::Kind::automatic)
        buildNumber = ReleaseArchive::resolveAutoBuildNumber(run, run.input, projectType, scheme);
    else if (options_.buildNumber)
        buildNumber = options_.buildNumber->resolve(std::chrono::system_clock::now());
    run.versionOverride = ReleaseVersionOverride{buildNumber, options_.marketingVersion};

    auto archive = ReleaseArchive::archiveProjectWithProgress(
        run, run.input, projectType, scheme, run.versionOverride.buildSettings(), run.provisioningProfile);
    run.archiveAuthentication = std::move(archive.authentication);
    run.importedBundle = ReleaseInput::extractMetadataWithProgress(archive.archiveURL, run.ctx);
    try {
        run.versionOverride.verify(run.bundle().bundleInfo());
    } catch (const ReleaseVersionOverrideError& mismatch) {
        throw CLIError::buildVersionOverrideIgnored(mismatch);
    }
}

void ReleaseCommand::publish(ReleaseRun&) {
    throw CLIError(
        "invalid_argument",
        "Publishing to the service or to S3 is not supported by this version of tarvo yet. Pass --output "
        "to build the package locally.");
}

} // namespace tarvo
