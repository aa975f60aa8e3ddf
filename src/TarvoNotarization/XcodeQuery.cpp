/*
 * Runs xcodebuild as a child process under a time limit and returns its collected streams with its
 * termination. run() makes one attempt(), which turns the launcher's timed-out error into
 * QueryTimeout; run() catches that type alone, logs it and attempts again. No state is kept
 * between the two.
 */
#include "TarvoNotarization/XcodeQuery.hpp"

#include "Platform/DeveloperTools.hpp"
#include "Platform/EnvironmentDuration.hpp"
#include "Platform/ProcessError.hpp"
#include "TarvoNotarization/NotarizeLog.hpp"

namespace tarvo {

QueryTimeout::QueryTimeout(std::chrono::seconds timeout)
    : Error("xcodebuild did not exit within " + secondsText(timeout) + " and was killed. " + "Raise " +
            XcodeQuery::timeoutVariable + " (seconds) if this machine is legitimately slow."),
      timeout_(timeout) {}

std::chrono::seconds XcodeQuery::timeout() {
    return environmentSeconds(timeoutVariable, std::chrono::seconds(60));
}

QueryOutcome XcodeQuery::attempt(const std::vector<std::string>& arguments, std::size_t outputLimit) {
    ProcessRequest request;
    request.executable = DeveloperTools::path(DeveloperTool::xcodebuild);
    request.arguments = arguments;
    // The launcher kills the child's whole group when the time is up and reaps it before it
    // returns, so a hung xcodebuild is gone before any retry starts.
    request.timeout = clockDuration(timeout());
    try {
        const CollectedRun run = Process::collect(request, {outputLimit, standardErrorLimit});
        // The error stream comes first: both fields of QueryOutcome have the same type, so
        // swapping them would still compile.
        return {run.standardError, run.standardOutput, run.termination};
    } catch (const ProcessError& error) {
        if (error.kind() == ProcessError::Kind::timedOut)
            throw QueryTimeout(timeout());
        throw;
    }
}

QueryOutcome XcodeQuery::run(const std::vector<std::string>& arguments, std::size_t outputLimit) {
    try {
        return attempt(arguments, outputLimit);
    } catch (const QueryTimeout& timedOut) {
        notarizeLog().error("tarvo: {} Retrying the query once.", timedOut.what());
    }
    // Outside the try block, so a second QueryTimeout reaches the caller; with the default of 60
    // seconds a query can take about 120 in all.
    return attempt(arguments, outputLimit);
}

} // namespace tarvo
