#include "TarvoDMG/DiskImageTools.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/Process.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include <map>
#include <mutex>
#include <set>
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

CollectedRun runTool(DeveloperTool tool, const std::vector<std::string>& arguments, OutputLimits limits) {
    ProcessRequest request;
    request.executable = DeveloperTools::path(tool);
    request.arguments = arguments;
    return Process::collect(request, limits);
}

struct AttachedImages {
    std::mutex mutex;
    std::multimap<std::string, std::filesystem::path> targets; // with the record of each
};

AttachedImages& attachedImages() {
    static auto* images = new AttachedImages; // still there for a detach at the very end
    return *images;
}

} // namespace

AttachedImage::AttachedImage(std::string detachTarget) : target_(std::move(detachTarget)) {
    // Noted in the temporary folder too, for a later run should this one be killed.
    try {
        record_ = TemporaryDirectory::record("attached", target_);
    } catch (const std::exception& error) {
        Log("dmg").info("cannot note the attachment of {}: {}", target_, error.what());
    }
    auto& images = attachedImages();
    std::lock_guard lock(images.mutex);
    images.targets.emplace(target_, record_);
}

AttachedImage::~AttachedImage() {
    TemporaryDirectory::forget(record_);
    auto& images = attachedImages();
    std::lock_guard lock(images.mutex);
    auto [first, last] = images.targets.equal_range(target_);
    for (auto found = first; found != last; ++found)
        if (found->second == record_) {
            images.targets.erase(found);
            break;
        }
}

std::vector<std::string> DiskImageTools::detachLeftByEndedRuns() {
    std::vector<std::string> notices;
    TemporaryDirectory::removeFoldersOfEndedRuns(
        {{"attached", [&](const std::string& target) {
              std::string why;
              try {
                  ProcessRequest request{.executable = DeveloperTools::path(DeveloperTool::hdiutil),
                                         .arguments = {"detach", target, "-force"},
                                         .timeout = std::chrono::seconds(60)};
                  const auto run = Process::collect(request, {65536, 65536});
                  if (run.termination.succeeded())
                      return true;
                  why = joinedOutput(run);
              } catch (const interruptCleanup::Interrupted&) {
                  throw;
              } catch (const std::exception& error) {
                  why = error.what();
              }
              Log("dmg").info("detaching {}, left by an ended run, failed: {}", target, why);
              // Told once: the record goes, as a detach that fails now will fail again.
              notices.push_back(
                  "A disk image that an earlier, interrupted run attached could not be detached: " + target +
                  ". Detach it with: hdiutil detach " + target + " -force");
              return true;
          }}});
    return notices;
}

void DiskImageTools::detachAllAttached(MonotonicClock::time_point deadline) {
    std::multimap<std::string, std::filesystem::path> noted;
    {
        auto& images = attachedImages();
        std::lock_guard lock(images.mutex);
        noted = images.targets;
    }
    std::set<std::string> targets;
    for (const auto& [target, record] : noted)
        targets.insert(target);
    for (const auto& target : targets) {
        const auto left = deadline - MonotonicClock::now();
        if (left <= MonotonicClock::duration::zero())
            return;
        try {
            ProcessRequest request{.executable = DeveloperTools::path(DeveloperTool::hdiutil),
                                   .arguments = {"detach", target, "-force"},
                                   .timeout = left};
            const auto run = Process::collect(request, {65536, 65536});
            if (!run.termination.succeeded())
                Log("dmg").info("detaching {} at the end failed: {}", target, joinedOutput(run));
            else // nothing left for a later run to detach
                for (auto [first, last] = noted.equal_range(target); first != last; ++first)
                    TemporaryDirectory::forget(first->second);
        } catch (const std::exception& error) {
            Log("dmg").info("detaching {} at the end failed: {}", target, error.what());
        }
    }
}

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
        auto failure =
            DMGCreationError::commandFailed(command, run.termination, output.empty() ? "No output" : output);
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
        throw DMGCreationError::commandFailed(DeveloperTools::path(tool).string(), run.termination,
                                              joinedOutput(run));
    return run.standardOutput.value_or("");
}

} // namespace tarvo
