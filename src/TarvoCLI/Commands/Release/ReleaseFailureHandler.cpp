/*
 * Turns the exception that ended a release run into output in two steps. classify rethrows the
 * stored exception and lets the order of its catch clauses pick a Report, printing nothing itself;
 * report then writes that Report through the run's OutputContext. No state is kept between calls.
 * Both need a non-null exception pointer, since rethrowing a null one is undefined behavior.
 */
#include "TarvoCLI/Commands/Release/ReleaseFailureHandler.hpp"

#include "KeyChain/KeychainError.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoCLI/Output/OutputContext.hpp"
#include "TarvoCLI/Support/AppManagementSettingsPrompt.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

namespace ReleaseFailureHandler {

Report classify(const std::exception_ptr& failure) {
    constexpr const char* releaseFailed = "release_failed";
    try {
        // Rethrowing brings back the stored exception's dynamic type for the clauses below. They
        // are tried from top to bottom, so a derived type must stand above its base: placed under
        // the std::exception clause, a type derived from it would never be matched.
        std::rethrow_exception(failure);
    } catch (const CLIError& error) {
        return {error};
    } catch (const CLI::Error&) {
        // CLI::Error derives from std::exception, so without this clause a parser exit would be
        // printed as "Release failed: ...".
        return {};
    } catch (const APIError& error) {
        return {CLIError("api_error", std::string("API error: ") + error.what())};
    } catch (const KeychainError& error) {
        return {CLIError("keychain_error", std::string("Key error: ") + error.what())};
    } catch (const ArchiveExportError& error) {
        if (error.kind() == ArchiveExportError::Kind::provisioningProfileRequired)
            return {CLIError::provisioningProfileRequired(error.message())};
        return {CLIError(releaseFailed, std::string("Release failed: ") + error.what())};
    } catch (const XcodeArchiveError& error) {
        if (error.kind() == XcodeArchiveError::Kind::provisioningProfileRequired)
            return {CLIError::provisioningProfileRequired(error.message())};
        return {CLIError(releaseFailed, std::string("Release failed: ") + error.what())};
    } catch (const DMGCreationError& error) {
        // The second value sets appManagementDenied, which report needs for its settings offer.
        if (error.kind() == DMGCreationError::Kind::operationNotPermitted)
            return {CLIError(releaseFailed, error.what()), true};
        return {CLIError(releaseFailed, std::string("Release failed: ") + error.what())};
    } catch (const AppcastOutcomeUnknown& error) {
        // The release may be live: its text says so and how to find out, never that it failed.
        return {CLIError(releaseFailed, error.what())};
    } catch (const serviceOutcome::ChangeUnknownError& error) {
        return {CLIError(releaseFailed, error.what())};
    } catch (const std::exception& error) {
        return {CLIError(releaseFailed, std::string("Release failed: ") + error.what())};
    } catch (...) {
        return {CLIError(releaseFailed, "Release failed: Unknown error")};
    }
}

void report(const std::exception_ptr& failure, const OutputContext& ctx,
            const std::function<std::string()>& helpText) {
    const Report outcome = classify(failure);
    if (!outcome.error)
        return;
    // Other formats get the message unaltered and stop here, so neither help text nor a prompt is
    // mixed into machine-readable output.
    if (ctx.format != OutputFormat::text) {
        ctx.emit(*outcome.error);
        return;
    }
    // Messages quote names and paths from the build; none of them may steer the terminal.
    ctx.emit(CLIError(*outcome.error, sanitizeForTerminal(outcome.error->message(), true)));
    // helpText is called for this code alone, so the text is built just when it is shown.
    if (outcome.error->code() == "missing_argument") {
        ctx.terminal->write("\n" + helpText());
        ctx.terminal->outputStream().flush();
    }
    if (outcome.appManagementDenied && ctx.interactive)
        AppManagementSettingsPrompt::offerToOpen(*ctx.terminal);
}

} // namespace ReleaseFailureHandler

} // namespace tarvo
