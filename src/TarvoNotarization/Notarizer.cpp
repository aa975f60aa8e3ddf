/*
 * Turns each notary task into runs of xcrun or spctl and judges them by exit status and collected
 * output. notarize() checks that the file exists, submits it and staples only once submit() has
 * returned without throwing. Both kinds of credentials meet in runSubmit(), which alone looks for
 * the verdict in the tool's text; the yes-or-no queries go by exit status. Nothing is kept here
 * between calls.
 */
#include "TarvoNotarization/Notarizer.hpp"

#include "Platform/InterruptCleanup.hpp"

#include "TarvoNotarization/NotarizationError.hpp"
#include "TarvoNotarization/PrivateKeyFolder.hpp"
#include "TarvoNotarization/ToolRun.hpp"

#include <system_error>

namespace tarvo {

namespace {

constexpr OutputLimits xcrunLimits{65536, 65536};

/// Why a tool that said nothing ended: a signal, or its exit status.
std::string silentEnd(const std::string& tool, const Termination& termination) {
    // A signal takes precedence; without one the value is reported as a status, so 69 gives
    // "notarytool ended with status 69 without saying why."
    if (const std::optional<int> signal = termination.signal())
        return tool + " was ended by signal " + std::to_string(*signal) + " without saying why.";
    return tool + " ended with status " + std::to_string(termination.value) + " without saying why.";
}

// An empty text counts as blank too, since the search then also finds nothing.
bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

CollectedRun runXcrun(std::vector<std::string> arguments, std::optional<std::string> input = std::nullopt) {
    return runDeveloperTool(DeveloperTool::xcrun, std::move(arguments), xcrunLimits, std::move(input));
}

} // namespace

std::vector<std::string> Notarizer::submitArguments(const std::filesystem::path& file,
                                                    const std::string& keychainProfile) {
    // With --wait notarytool stays until the service has decided; without it the output would lack
    // the final status that runSubmit() searches for.
    return {"notarytool", "submit", file.string(), "--keychain-profile", keychainProfile, "--wait"};
}

std::vector<std::string> Notarizer::submitArguments(const std::filesystem::path& file,
                                                    const std::string& apiKeyID, const std::string& issuer,
                                                    const std::filesystem::path& keyPath) {
    // The key is passed as a path, so its file must exist until notarytool has ended.
    return {"notarytool", "submit", file.string(), "--key", keyPath.string(),
            "--key-id",   apiKeyID, "--issuer",    issuer,  "--wait"};
}

std::vector<std::string> Notarizer::storeCredentialsArguments(const std::string& profileName,
                                                              const std::string& appleID,
                                                              const std::string& teamID) {
    // The password is left out on purpose: notarytool then asks for it, and storeCredentials()
    // answers on standard input.
    return {"notarytool", "store-credentials", profileName, "--apple-id", appleID, "--team-id", teamID};
}

void Notarizer::notarize(const std::filesystem::path& file, const NotarizationCredentials& credentials) {
    std::error_code ignored;
    // The error code is dropped, so a path that cannot be looked up, for instance below a
    // forbidden folder, is reported as missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ignored)))
        throw NotarizationError::fileNotFound(file);
    submit(file, credentials);
    staple(file);
}

void Notarizer::submit(const std::filesystem::path& file, const NotarizationCredentials& credentials) {
    if (const auto* profile = std::get_if<NotarizationCredentials::KeychainProfile>(&credentials.value)) {
        runSubmit(submitArguments(file, profile->name));
        return;
    }
    const auto& key = std::get<NotarizationCredentials::APIKey>(credentials.value);
    // The folder and its key go when this scope ends, whatever notarytool did.
    const PrivateKeyFolder folder("asc-");
    // Declared outside the try block so that runSubmit() can stay out of it: only a failed write
    // becomes the message about the key.
    std::filesystem::path keyPath;
    try {
        keyPath = folder.writeKey("key.p8", key.keyData.reveal());
    } catch (const std::filesystem::filesystem_error&) {
        throw NotarizationError::submissionFailed("Failed to write notarization key to disk.");
    }
    runSubmit(submitArguments(file, key.keyID, key.issuer, keyPath));
}

void Notarizer::runSubmit(std::vector<std::string> arguments) {
    const CollectedRun run = runXcrun(std::move(arguments));
    const std::string report = run.standardOutput.value_or("");
    if (run.termination.succeeded()) {
        // Exit status zero is not enough, the report must also say that the file was accepted. One
        // with "status: Invalid" is thrown whole, which keeps the submission's details for the
        // user.
        if (report.find("status: Accepted") != std::string::npos)
            return;
        throw NotarizationError::submissionFailed(
            isBlank(report) ? "notarytool ended without reporting the submission's status." : report);
    }
    // An interruption of this program ends its tools: whatever notarytool had printed by then is
    // not why it stopped.
    if (interruptCleanup::requestedInterruption() != 0)
        throw NotarizationError::submissionFailed("it was interrupted before notarytool finished.");
    if (!report.empty())
        throw NotarizationError::submissionFailed(report);
    // Standard error is consulted only when standard output gave nothing; if it is blank as well,
    // the message is made from how the tool ended.
    const std::string diagnostics = firstCollected({&run.standardError});
    if (isBlank(diagnostics))
        throw NotarizationError::submissionFailed(silentEnd("notarytool", run.termination));
    throw NotarizationError::submissionFailed(diagnostics);
}

void Notarizer::staple(const std::filesystem::path& file) {
    const CollectedRun run = runXcrun({"stapler", "staple", file.string()});
    if (!run.termination.succeeded())
        throw NotarizationError::stapleFailed(firstCollected({&run.standardOutput, &run.standardError}));
}

bool Notarizer::isNotarized(const std::filesystem::path& file) {
    // Gatekeeper is asked only when no valid ticket is attached, so a stapled file costs one tool
    // run and others two.
    return hasStapledTicket(file) || isAcceptedByGatekeeper(file);
}

bool Notarizer::hasStapledTicket(const std::filesystem::path& file) {
    return runXcrun({"stapler", "validate", file.string()}).termination.succeeded();
}

bool Notarizer::isAcceptedByGatekeeper(const std::filesystem::path& file) {
    return runDeveloperTool(DeveloperTool::spctl, {"--assess", "-v", file.string()}, xcrunLimits)
        .termination.succeeded();
}

bool Notarizer::verifyProfile(const std::string& profileName) {
    // Listing past submissions makes notarytool use the profile without submitting anything. Any
    // failure gives false, a lost network connection as well as a bad password.
    return runXcrun({"notarytool", "history", "--keychain-profile", profileName}).termination.succeeded();
}

void Notarizer::storeCredentials(const std::string& profileName, const std::string& appleID,
                                 const SecretText& password, const std::string& teamID) {
    const CollectedRun run =
        runXcrun(storeCredentialsArguments(profileName, appleID, teamID), password.reveal() + "\n");
    if (!run.termination.succeeded())
        throw NotarizationError::storeCredentialsFailed(
            firstCollected({&run.standardError, &run.standardOutput}));
}

} // namespace tarvo
