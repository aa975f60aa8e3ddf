/*
 * Archives a scheme by running xcodebuild under ArchiveSupervisor, trying again when it hangs.
 * archive() gives each attempt a new folder and lets runArchiveAttempt assemble the arguments, run
 * the tool and reduce the result to an AttemptOutcome. A normal success returns the folder and a
 * normal failure throws at once. After a hang, the archive on disk decides: a complete one is
 * returned, an incomplete one is deleted and the next attempt starts, until maximumAttempts is
 * reached.
 */
#include "TarvoNotarization/XcodeArchiveRunner.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoNotarization/NotarizeLog.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>

namespace tarvo {

namespace {

using Signing = XcodeArchiveService::Signing;

// Joins the last `count` lines with newlines between them and none at the end. With 120 lines and
// a count of 50 it starts at index 70.
std::string joinedTail(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    // The comparison comes before the subtraction because size_t is unsigned: 10 lines minus 50
    // would wrap to a huge index and lose the whole text.
    const std::size_t first = lines.size() > count ? lines.size() - count : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// The handler is optional, and calling an empty std::function throws std::bad_function_call, so
// the runner's own notes go through this check.
void note(const XcodeArchiveService::OutputLineHandler& onOutputLine, const std::string& line) {
    if (onOutputLine)
        onOutputLine(line);
}

} // namespace

std::chrono::seconds XcodeArchiveRunner::stallTimeout() {
    return environmentSeconds(XcodeArchiveService::stallTimeoutVariable, std::chrono::seconds(600));
}

std::chrono::seconds XcodeArchiveRunner::completedArchiveIdleGrace() {
    return environmentSeconds(XcodeArchiveService::idleGraceVariable, std::chrono::seconds(20));
}

std::filesystem::path XcodeArchiveRunner::newArchivePath(const std::string& scheme) {
    // A scheme comes from the project; a "/" in it must not move the folder out of the
    // temporary directory.
    std::string name = scheme;
    // The path operator would read a "/" as a folder boundary, and a name starting with one would
    // replace the temporary directory altogether. "App/Beta" becomes "App_Beta"; the random UUID
    // keeps attempts for the same scheme apart.
    std::replace(name.begin(), name.end(), '/', '_');
    return TemporaryDirectory::path() /
           boundedFileName("", name, "-" + Uuid::random().toString() + ".xcarchive");
}

std::filesystem::path
XcodeArchiveRunner::archive(const std::filesystem::path& projectURL, ProjectType projectType,
                            const std::string& scheme, const Signing& signing,
                            const std::map<std::string, std::string>& buildSettingOverrides,
                            const XcodeArchiveService::OutputLineHandler& onOutputLine) const {
    std::error_code ignored;
    // The error_code overload does not throw. If the path cannot be examined it returns false, so
    // that case is reported as projectNotFound too.
    if (!std::filesystem::exists(projectURL, ignored))
        throw XcodeArchiveError::projectNotFound(projectURL);

    // Has no end condition of its own: every pass returns, throws or, after a hang with an
    // incomplete archive, goes on to the next attempt. Exceptions from runArchiveAttempt also
    // leave the loop without a retry.
    for (int attempt = 1;; ++attempt) {
        const std::filesystem::path archivePath = newArchivePath(scheme);
        const AttemptOutcome outcome = runArchiveAttempt(projectURL, projectType, scheme, signing,
                                                         buildSettingOverrides, archivePath, onOutputLine);
        switch (outcome.kind) {
        case AttemptOutcome::Kind::succeeded:
            return archivePath;
        case AttemptOutcome::Kind::failed:
            // failureText holds only the last failureLines lines of output, so the phrase selects
            // the special kind only when it appears among those.
            if (outcome.failureText.find("requires a provisioning profile") != std::string::npos)
                throw XcodeArchiveError::provisioningProfileRequired(outcome.failureText);
            throw XcodeArchiveError::archiveFailed(outcome.failureText);
        case AttemptOutcome::Kind::stalled:
        case AttemptOutcome::Kind::successHang:
            break;
        }
        const bool stalled = outcome.kind == AttemptOutcome::Kind::stalled;
        // A hang after the archive was finished costs nothing: the archive is used as it is.
        if (ArchiveSupervisor::isCompleteArchive(archivePath)) {
            const std::string line =
                stalled ? "tarvo: xcodebuild went silent after completing the archive; continuing with the "
                          "completed archive."
                        : "tarvo: xcodebuild did not exit after ARCHIVE SUCCEEDED and was killed; continuing "
                          "with the completed archive.";
            // Goes both to the log and to the caller's handler, since the returned path alone does
            // not reveal that xcodebuild had to be killed.
            notarizeLog().error("{}", line);
            note(onOutputLine, line);
            return archivePath;
        }
        const std::string message =
            stalled
                ? fmt::format("xcodebuild produced no output for {} and was killed before the archive "
                              "completed (attempt {} of {}).",
                              secondsText(stallTimeout()), attempt, maximumAttempts)
                : fmt::format("xcodebuild reported ARCHIVE SUCCEEDED but the archive was incomplete after "
                              "the hung process was killed (attempt {} of {}).",
                              attempt, maximumAttempts);
        notarizeLog().error("{}", message);
        note(onOutputLine, "tarvo: " + message);
        // Removes the partial archive before the attempt count is checked, so the last failed
        // attempt is cleaned up as well. An error here is ignored because the next attempt writes
        // to a different folder.
        std::filesystem::remove_all(archivePath, ignored);
        if (attempt == maximumAttempts)
            throw XcodeArchiveError::archiveFailed(message +
                                                   " Raise TARVO_ARCHIVE_STALL_TIMEOUT if the build "
                                                   "legitimately goes quiet for long stretches.");
    }
}

XcodeArchiveRunner::AttemptOutcome
XcodeArchiveRunner::runArchiveAttempt(const std::filesystem::path& projectURL, ProjectType projectType,
                                      const std::string& scheme, const Signing& signing,
                                      const std::map<std::string, std::string>& buildSettingOverrides,
                                      const std::filesystem::path& archivePath,
                                      const XcodeArchiveService::OutputLineHandler& onOutputLine) const {
    std::vector<std::string> overrides;
    for (const auto& [name, value] : buildSettingOverrides)
        overrides.push_back(name + "=" + value);
    // Both limits are read from the environment once per attempt, so a changed variable takes
    // effect from the next attempt on.
    const auto stall = clockDuration(stallTimeout());
    const auto idleGrace = clockDuration(completedArchiveIdleGrace());

    // Takes the key path as a parameter because it is known only inside withKeyFile's callback;
    // everything else is captured and the same with or without a key.
    const auto runXcodebuild = [&](const std::optional<std::filesystem::path>& keyPath) {
        std::vector<std::string> arguments{XcodeArchiveService::projectOption(projectType),
                                           projectURL.string(),
                                           "-scheme",
                                           scheme,
                                           "-archivePath",
                                           archivePath.string()};
        // The elements of this braced list are const, so their strings are copied. Package folder,
        // signing and overrides follow the project options in that order, and the "archive" action
        // is added last.
        for (auto&& part : {XcodeArchiveService::clonedSourcePackagesArguments(),
                            XcodeArchiveService::signingArguments(signing, keyPath), overrides})
            arguments.insert(arguments.end(), part.begin(), part.end());
        arguments.push_back("archive");
        try {
            return ArchiveSupervisor::runSupervised(arguments, archivePath, stall, idleGrace, onOutputLine,
                                                    timing_);
        } catch (const XcodeArchiveError&) {
            // Must stand before the general handler, as handlers are tried in order; otherwise an
            // error that already has its kind could be wrapped a second time.
            throw;
        } catch (const std::exception& error) {
            throw XcodeArchiveError::archiveFailed(std::string("Failed to run xcodebuild: ") + error.what());
        }
    };

    const auto* automatic = std::get_if<Signing::Automatic>(&signing.value);
    // A key file is requested only for automatic signing that carries a key. The whole xcodebuild
    // run takes place inside the callback, so the file is not needed after the callback returns.
    // What withKeyFile itself throws arises outside the lambda's try block and is not turned into
    // archiveFailed there.
    const ArchiveSupervisor::Result run =
        automatic && automatic->authentication
            ? automatic->authentication->withKeyFile(
                  [&](const std::filesystem::path& key) { return runXcodebuild(key); })
            : runXcodebuild(std::nullopt);

    // The kill reason is examined before the termination status. A killed process has a status
    // too, and judged by that alone a hang could pass for an ordinary failure, which archive()
    // does not retry.
    if (run.killReason == ArchiveSupervisor::KillReason::stall)
        return {AttemptOutcome::Kind::stalled, {}};
    if (run.killReason == ArchiveSupervisor::KillReason::successHang)
        return {AttemptOutcome::Kind::successHang, {}};
    if (run.termination.succeeded())
        return {AttemptOutcome::Kind::succeeded, {}};
    return {AttemptOutcome::Kind::failed, joinedTail(run.lines, failureLines)};
}

} // namespace tarvo
