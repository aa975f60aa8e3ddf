/*
 * Checks how an exception that ended a release turns into what the user sees. Classification maps
 * the exception to an optional command error plus a flag for a denied App Management permission.
 * Reporting then writes that error in the format of the output context, adding usage text or a
 * question where the case calls for it. The tests cover the mapping with a table and the reporting
 * with in-memory streams.
 */
#include "TarvoCLI/Commands/Release/ReleaseFailureHandler.hpp"

#include "KeyChain/KeychainError.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoCLI/Output/OutputContext.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"
#include "TarvoDMG/DMGCreationError.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"

#include <CLI/CLI.hpp>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace tarvo;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// The exception is stored under the static type E, so pass the concrete error type: through a base
// type it would be sliced and classified differently.
template <class E> std::exception_ptr failure(E error) { return std::make_exception_ptr(std::move(error)); }

// A warning sits between the second and third error, so a message that joins those two directly
// shows that other lines are filtered out.
const std::string xcodebuildOutput =
    "note: building\nerror: one\nerror: two\nwarning: x\nerror: three\nerror: four\n";

} // namespace

// The two disk image errors share a type but differ in outcome: the denied one keeps its own text
// and sets the flag, the other gets the general "Release failed: " prefix.
TEST(ReleaseFailureHandler, ClassifiesEachKindOfFailureInRuleOrder) {
    const DMGCreationError denied =
        DMGCreationError::operationNotPermitted("hdiutil create", "Operation not permitted");
    const DMGCreationError mountFailed = DMGCreationError::mountFailed("no volume");
    const APIError unauthorized = APIError::unauthorized("Token expired");
    const KeychainError keychain = KeychainError::unableToStoreItem(-25299);
    const ReleaseError duplicate = ReleaseError::duplicateVersion(42);
    // Archive and export failures must both end in exactly this error, so its code and message
    // serve as the expected values for two rows.
    const CLIError profile = CLIError::provisioningProfileRequired(xcodebuildOutput);
    struct Case {
        std::exception_ptr error;
        std::string code;
        std::string message;
        bool appManagement = false;
    };
    const std::vector<Case> cases = {
        {failure(CLIError("signing_key_not_found", "No key.")), "signing_key_not_found", "No key."},
        {failure(unauthorized), "api_error", std::string("API error: ") + unauthorized.what()},
        {failure(keychain), "keychain_error", std::string("Key error: ") + keychain.what()},
        {failure(ArchiveExportError::provisioningProfileRequired(xcodebuildOutput)), profile.code(),
         profile.message()},
        {failure(XcodeArchiveError::provisioningProfileRequired(xcodebuildOutput)), profile.code(),
         profile.message()},
        {failure(ArchiveExportError::exportFailed("bad")), "release_failed",
         std::string("Release failed: ") + ArchiveExportError::exportFailed("bad").what()},
        {failure(XcodeArchiveError::noSchemesFound()), "release_failed",
         std::string("Release failed: ") + XcodeArchiveError::noSchemesFound().what()},
        {failure(denied), "release_failed", denied.what(), true},
        {failure(mountFailed), "release_failed", std::string("Release failed: ") + mountFailed.what()},
        {failure(duplicate), "release_failed", std::string("Release failed: ") + duplicate.what()},
        {failure(std::runtime_error("disk full")), "release_failed", "Release failed: disk full"},
    };
    for (const Case& c : cases) {
        const auto report = ReleaseFailureHandler::classify(c.error);
        // Guards the dereferences below. A failure here ends the whole test, and the message tells
        // which row it was.
        ASSERT_TRUE(report.error) << c.message;
        EXPECT_EQ(report.error->code(), c.code);
        EXPECT_EQ(report.error->message(), c.message);
        EXPECT_EQ(report.appManagementDenied, c.appManagement) << c.message;
    }
    // The table compares these texts with values from the same factories, so a changed wording
    // would pass there. These lines pin the actual text.
    EXPECT_EQ(profile.code(), "provisioning_profile_required");
    EXPECT_THAT(profile.message(), HasSubstr("error: two\nerror: three\nerror: four"));
    EXPECT_THAT(std::string(denied.what()), StartsWith("macOS denied permission while building the DMG"));

    // The parser's own request to end reports nothing; the command still fails.
    EXPECT_FALSE(ReleaseFailureHandler::classify(failure(CLI::RuntimeError(2))).error);
}

TEST(ReleaseFailureHandler, ReportsOnceInTheRunsFormat) {
    // The context receives pointers to the streams beside it, so a Run has to stay where it was
    // constructed for as long as its context is used.
    struct Run {
        std::istringstream input;
        std::ostringstream output;
        std::ostringstream error;
        OutputContext ctx;
        explicit Run(OutputFormat format, bool interactive) {
            // An interactive text run has a terminal to answer on (a plain one: no styles to read
            // past); JSON stays one line on a pipe.
            const bool atTerminal = interactive && format == OutputFormat::text;
            ctx = OutputContext::make(format, interactive,
                                      {.input = &input,
                                       .output = &output,
                                       .error = &error,
                                       .inputIsTerminal = atTerminal,
                                       .outputIsTerminal = atTerminal},
                                      {{"TERM", "dumb"}});
        }
    };
    const auto missing = failure(CLIError("missing_argument", "No path provided"));
    // This text is expected after the missing argument in the text run, but neither in JSON nor
    // after a failed release.
    const auto help = [] { return std::string("USAGE: tarvo release\n"); };

    // Without a terminal, a text run writes the error to standard output and leaves the error
    // stream empty.
    Run text(OutputFormat::text, false);
    ReleaseFailureHandler::report(missing, text.ctx, help);
    EXPECT_EQ(text.output.str(), "No path provided\n\nUSAGE: tarvo release\n");
    EXPECT_EQ(text.error.str(), "");

    // JSON puts the object on standard output and a readable line on the error stream, even when
    // the run is marked interactive.
    Run json(OutputFormat::json, true);
    ReleaseFailureHandler::report(missing, json.ctx, help);
    EXPECT_EQ(nlohmann::json::parse(json.output.str()),
              (nlohmann::json{{"code", "missing_argument"}, {"message", "No path provided"}}));
    // The first newline must also be the last character, which means exactly one line of output.
    EXPECT_EQ(json.output.str().find('\n'), json.output.str().size() - 1);
    EXPECT_EQ(json.error.str(), "Error: No path provided\n");

    // The message carries the terminal sequence that clears the screen. It must vanish whole,
    // leaving "Demo", while the ordinary line break stays.
    Run steered(OutputFormat::text, false);
    ReleaseFailureHandler::report(
        failure(CLIError("release_failed", "Release failed: \x1b[2JDemo\nline two")), steered.ctx, help);
    EXPECT_EQ(steered.output.str(), "Release failed: Demo\nline two\n");

    // Only an interactive text run is offered the App Management settings.
    const auto denied =
        failure(DMGCreationError::operationNotPermitted("hdiutil", "Operation not permitted"));
    Run quiet(OutputFormat::text, false);
    ReleaseFailureHandler::report(denied, quiet.ctx, help);
    EXPECT_THAT(quiet.output.str(), Not(HasSubstr("App Management?")));
    Run asked(OutputFormat::text, true);
    // The answer has to be in place before the report, which asks its question during the call;
    // "n" declines it.
    asked.input.str("n\n");
    ReleaseFailureHandler::report(denied, asked.ctx, help);
    EXPECT_THAT(asked.output.str(), HasSubstr("App Management?"));
    Run jsonDenied(OutputFormat::json, true);
    ReleaseFailureHandler::report(denied, jsonDenied.ctx, help);
    // Both streams are searched because a JSON run writes to both.
    EXPECT_THAT(jsonDenied.error.str() + jsonDenied.output.str(), Not(HasSubstr("App Management?")));
}
