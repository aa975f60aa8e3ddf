#include "TarvoDMG/DiskImageTools.hpp"

#include "Platform/Process.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include <thread>

namespace tarvo {

namespace {

/// The streams that hold text, joined by a line feed: a tool that printed nothing has no output.
std::string joinedOutput(const CollectedRun& run) {
    std::string output;
    for (const auto* stream : {&run.standardOutput, &run.standardError})
        if (stream->has_value() && !(*stream)->empty())
            output += (output.empty() ? "" : "\n") + **stream;
    return output;
}

int code(const Termination& termination) { return termination.value; }

CollectedRun runTool(DeveloperTool tool, const std::vector<std::string>& arguments, OutputLimits limits) {
    ProcessRequest request;
    request.executable = DeveloperTools::path(tool);
    request.arguments = arguments;
    return Process::collect(request, limits);
}

} // namespace

void DiskImageTools::sleepFor(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

std::string DiskImageTools::hdiutil(const std::vector<std::string>& arguments, int attempts,
                                    const Sleeper& sleep) {
    attempts = std::max(attempts, 1);
    const std::string command = "hdiutil " + (arguments.empty() ? std::string() : arguments.front());
    for (int attempt = 0;; ++attempt) {
        CollectedRun run = runTool(DeveloperTool::hdiutil, arguments, {524288, 65536});
        if (run.termination.succeeded())
            return run.standardOutput.value_or("");
        std::string output = joinedOutput(run);
        if (output.find("Operation not permitted") != std::string::npos)
            throw DMGCreationError::operationNotPermitted(command, output);
        auto failure = DMGCreationError::commandFailed(command, code(run.termination),
                                                       output.empty() ? "No output" : output);
        if (output.find("Resource busy") == std::string::npos)
            throw failure;
        sleep(std::chrono::seconds(1LL << attempt));
        if (attempt + 1 >= attempts)
            throw failure;
    }
}

std::string DiskImageTools::run(DeveloperTool tool, const std::vector<std::string>& arguments) {
    CollectedRun run = runTool(tool, arguments, {65536, 65536});
    if (!run.termination.succeeded())
        throw DMGCreationError::commandFailed(DeveloperTools::path(tool).string(), code(run.termination),
                                              joinedOutput(run));
    return run.standardOutput.value_or("");
}

} // namespace tarvo
