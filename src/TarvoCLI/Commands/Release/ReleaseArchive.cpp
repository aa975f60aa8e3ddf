/*
 * Does the two slow steps before a project's app can be packaged: finding the next free build
 * number and producing the Xcode archive. Both run their work inside a progress callback and hand
 * the result out through a local variable captured by reference; an exception leaves the callback
 * and goes on to the caller. The archive step climbs a ladder of signing methods, moving on only
 * when the failure says that a provisioning profile is required. The key that made an archive
 * succeed travels back with the archive's path.
 */
#include "TarvoCLI/Commands/Release/ReleaseArchive.hpp"

#include "Models/Release.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Commands/Release/ReleasedBuilds.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"
#include "TarvoNotarization/XcodeArchiveService.hpp"

#include <ostream>

namespace tarvo::ReleaseArchive {

namespace fs = std::filesystem;

using Signing = XcodeArchiveService::Signing;

std::int64_t resolveAutoBuildNumber(const ReleaseRun& run, const fs::path& projectURL,
                                    ProjectType projectType, const std::string& scheme) {
    std::int64_t number = 0;
    run.ctx.terminal->progress(
        {"Resolving next build number", "Next build number resolved", "Failed to resolve next build number"},
        [&](ProgressStep& step) {
            // The lookup stands outside the try block below, so a scheme that cannot be read is
            // not reported as a failure to list released builds.
            const std::string bundleIdentifier =
                run.options.bundleId ? *run.options.bundleId
                                     : XcodeArchiveService::bundleIdentifier(projectURL, projectType, scheme);
            step.setMessage("Fetching released builds for " + bundleIdentifier);
            std::vector<Release> releases;
            try {
                releases = ReleasedBuilds::fetchReleasedBuilds(run, bundleIdentifier);
            } catch (const CLIError&) {
                // A CLIError already carries its own code and text. The general handler at the end
                // would replace that code with "release_failed".
                throw;
            } catch (const APIError& error) {
                // Only a refused sign-in gets the advice to log in. Other service errors point to
                // --build-number, since a number given by hand makes this lookup unnecessary.
                if (error.kind() != APIError::Kind::unauthorized)
                    throw CLIError("release_failed",
                                   "Could not determine the highest released build number: " +
                                       std::string(error.what()) +
                                       " Pass an explicit --build-number to release anyway.");
                throw CLIError("not_authenticated",
                               "Not logged in. Run `tarvo login`, or `tarvo setup` to register a new app.");
            } catch (const std::exception& error) {
                throw CLIError("release_failed", "Could not determine the highest released build number: " +
                                                     std::string(error.what()) +
                                                     " Pass an explicit --build-number to release anyway.");
            }
            // If the highest released build is 41, the number becomes 42.
            number = nextBundleVersion(releases);
        });
    return number;
}

ArchiveResult archiveProjectWithProgress(const ReleaseRun& run, const fs::path& projectURL,
                                         ProjectType projectType, const std::string& scheme,
                                         const std::map<std::string, std::string>& buildSettingOverrides,
                                         const std::optional<ResolvedProvisioningProfile>& profile) {
    const OutputContext& ctx = run.ctx;
    // Stays empty in an interactive run, where build lines would break up the spinner.
    XcodeArchiveService::OutputLineHandler onLine;
    // Without a person watching the spinner, logs of continuous integration show the build.
    if (!ctx.interactive)
        onLine = [&ctx](const std::string& line) {
            ctx.terminal->errorStream() << line << '\n' << std::flush;
        };
    // Every signing method goes through this one call, so a retry differs from the first try in
    // its signing alone; scheme, overrides and line handler stay the same.
    const auto attempt = [&](const Signing& signing) {
        return XcodeArchiveService::archive(projectURL, projectType, scheme, signing, buildSettingOverrides,
                                            onLine);
    };

    ArchiveResult result;
    ctx.terminal->progress(
        {"Archiving project with scheme \"" + scheme + "\"", "Xcode archive created",
         "Failed to create archive"},
        [&](ProgressStep& step) {
            try {
                // Ad hoc signing comes first because it needs neither an account nor a profile. A
                // project without restricted entitlements is finished here, and
                // result.authentication stays empty.
                result.archiveURL = attempt({Signing::AdHoc{}});
                return;
            } catch (const XcodeArchiveError& error) {
                // A compile error, for example, would come back the same under any signing, so it
                // is passed on at once instead of starting another long build.
                if (error.kind() != XcodeArchiveError::Kind::provisioningProfileRequired)
                    throw;
                // A profile given for this run wins over an API key. If this second attempt fails,
                // its exception ends the step; the methods below are not tried.
                if (profile) {
                    step.setMessage(
                        "Entitlements require a provisioning profile; retrying with the provided profile");
                    result.archiveURL =
                        attempt({Signing::Manual{profile->identity, profile->specifier, profile->teamID}});
                    return;
                }
                // Credentials are read only now, when they are needed. An incomplete set of the
                // three values throws here, so it ends the run and does not fall through to the
                // project's own signing.
                const auto credentials = ReleaseCredentials::resolveNotarizationCredentials(run);
                const auto* key =
                    credentials ? std::get_if<NotarizationCredentials::APIKey>(&credentials->value) : nullptr;
                if (key) {
                    step.setMessage("Entitlements require a provisioning profile; retrying with App Store "
                                    "Connect API-key provisioning");
                    ASCAuthenticationKey authentication(key->keyID, key->issuer, key->keyData);
                    result.archiveURL = attempt({Signing::Automatic{authentication}});
                    // The attempt received its own copy, so the key can be moved out afterwards.
                    // The order matters: moving it first would hand an emptied key to the attempt.
                    result.authentication = std::move(authentication);
                    return;
                }
                // The project's own signing is kept for runs with a person present; a run without
                // one goes on to the error below.
                if (ctx.interactive) {
                    step.setMessage(
                        "Entitlements require a provisioning profile; retrying with the project's signing");
                    result.archiveURL = attempt({Signing::Automatic{}});
                    return;
                }
                throw CLIError::provisioningProfileRequired(error.message());
            }
        });
    return result;
}

} // namespace tarvo::ReleaseArchive
