/*
 * Runs hdiutil and its companion tools through Process, turns failed runs into DMGCreationError,
 * and keeps track of attached images so that they can be detached when work ends early. An
 * AttachedImage notes its path twice: in a mutex-guarded list in memory, which detachAllAttached
 * works from, and in a record in the temporary folder, which detachLeftByEndedRuns reads in a
 * later run. Both look the device up afresh by comparing canonical paths with what hdiutil info
 * lists, so no device name is ever stored.
 */
#include "TarvoDMG/DiskImageTools.hpp"

#include "Platform/EndedRunSweep.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"
#include "Platform/Process.hpp"
#include "Platform/PropertyList.hpp"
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
    // An absent stream is skipped like an empty one. Output "a" and error "b" give "a\nb"; error
    // "b" alone gives "b", with no line feed ahead of it.
    for (const auto* stream : {&run.standardOutput, &run.standardError})
        if (stream->has_value() && !(*stream)->empty())
            output += (output.empty() ? "" : "\n") + **stream;
    return output;
}

// Sets no timeout, unlike the info and detach requests, so hdiutil() and run() go by the request's
// default.
CollectedRun runTool(DeveloperTool tool, const std::vector<std::string>& arguments, OutputLimits limits) {
    ProcessRequest request;
    request.executable = DeveloperTools::path(tool);
    request.arguments = arguments;
    return Process::collect(request, limits);
}

// A multimap, because several living AttachedImage objects may note the same path; each has its
// own entry, told apart by its record.
struct AttachedImages {
    std::mutex mutex;
    std::multimap<std::filesystem::path, std::filesystem::path> images; // with the record of each
};

AttachedImages& notedImages() {
    static auto* images = new AttachedImages; // still there for a detach at the very end
    return *images;
}

/// The path with every link, "." and ".." resolved and repeated "/" folded, so that two
/// spellings of one file compare equal; as written when it cannot be resolved.
std::filesystem::path canonicalSpelling(const std::filesystem::path& path) {
    std::error_code error;
    // Made absolute first, because weakly_canonical can leave a relative path relative when its
    // beginning does not exist. For a file that is not there yet, the existing leading folders are
    // resolved and the rest is only normalised.
    std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path.lexically_normal() : resolved;
}

const PropertyList::Array* arrayOf(const PropertyList::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value ? value->asArray() : nullptr;
}

const std::string* textOf(const PropertyList::Dictionary& dictionary, std::string_view key) {
    const auto* value = dictionary.find(key);
    return value ? value->asString() : nullptr;
}

/// Detaches the image that `hdiutil info` shows attached from `image`; nothing when none is.
/// Throws what the tools throw.
void detachAttachedFrom(const std::filesystem::path& image, MonotonicClock::time_point deadline) {
    // The time left is measured again for the detach, so both runs share one deadline: of 120
    // seconds, a listing that takes 20 leaves the detach about 100.
    const auto attachment = DiskImageTools::attachedFrom(image, deadline - MonotonicClock::now());
    if (!attachment || attachment->devices.empty())
        return;
    ProcessRequest request{.executable = DeveloperTools::path(DeveloperTool::hdiutil),
                           .arguments = {"detach", attachment->devices.front(), "-force"},
                           .timeout = deadline - MonotonicClock::now()};
    const auto run = Process::collect(request, {65536, 65536});
    if (!run.termination.succeeded())
        throw DMGCreationError::commandFailed("hdiutil detach", run.termination, joinedOutput(run));
}

} // namespace

// The path is resolved at once, so a later change of the working folder cannot alter which file is
// meant, and two spellings of one file share a key in the list.
AttachedImage::AttachedImage(const std::filesystem::path& image) : image_(canonicalSpelling(image)) {
    // Noted in the temporary folder too, for a later run should this one be killed.
    try {
        record_ = TemporaryDirectory::record("attached", image_.string());
    } catch (const std::exception& error) {
        // Not fatal: record_ stays empty and the image is still noted in memory, so this process
        // can detach it, but a later run will not know of it.
        Log("dmg").info("cannot note the attachment of {}: {}", image_.string(), error.what());
    }
    auto& images = notedImages();
    std::lock_guard lock(images.mutex);
    images.images.emplace(image_, record_);
}

// The note in memory goes in either case; only the record can outlive the object. After
// keepRecord, detachAllAttached no longer knows the image, but a later run does.
AttachedImage::~AttachedImage() {
    if (!keepRecord_)
        TemporaryDirectory::forget(record_);
    auto& images = notedImages();
    std::lock_guard lock(images.mutex);
    auto [first, last] = images.images.equal_range(image_);
    // Just one entry is erased, the one with this object's record: another object may note the
    // same path and still needs its own.
    for (auto found = first; found != last; ++found)
        if (found->second == record_) {
            images.images.erase(found);
            break;
        }
}

std::vector<DiskImageTools::Attachment> DiskImageTools::attachedImages(std::chrono::nanoseconds timeout) {
    const ProcessRequest request{.executable = DeveloperTools::path(DeveloperTool::hdiutil),
                                 .arguments = {"info", "-plist"},
                                 .timeout = timeout};
    // The list grows with every image attached on the machine.
    const CollectedRun run = Process::collect(request, {4194304, 262144});
    if (!run.termination.succeeded() || !run.standardOutput)
        throw DMGCreationError::commandFailed("hdiutil info", run.termination, joinedOutput(run));
    const auto plist = PropertyList::read(std::string_view(*run.standardOutput));
    const auto* top = plist.asDictionary();
    const auto* images = top ? arrayOf(*top, "images") : nullptr;
    // An error rather than an empty result, which would tell callers that nothing is attached and
    // leave an image behind unnoticed.
    if (!images)
        throw DMGCreationError::commandFailed("hdiutil info", run.termination, "No list of images");
    std::vector<Attachment> attachments;
    for (const auto& image : *images) {
        const auto* entries = image.asDictionary();
        const auto* path = entries ? textOf(*entries, "image-path") : nullptr;
        if (!path)
            continue;
        Attachment attachment{.image = *path, .devices = {}, .mountPoints = {}};
        // The two lists do not match by index: a whole disk without a mount point and one mounted
        // partition give two devices and one mount point.
        if (const auto* entities = arrayOf(*entries, "system-entities"))
            for (const auto& entity : *entities)
                if (const auto* fields = entity.asDictionary()) {
                    if (const auto* device = textOf(*fields, "dev-entry"))
                        attachment.devices.push_back(*device);
                    if (const auto* mountPoint = textOf(*fields, "mount-point"))
                        attachment.mountPoints.emplace_back(*mountPoint);
                }
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

std::optional<DiskImageTools::Attachment> DiskImageTools::attachedFrom(const std::filesystem::path& image,
                                                                       std::chrono::nanoseconds timeout) {
    // Both sides of each comparison are resolved: on macOS /tmp is a link to /private/tmp, so
    // /tmp/a.dmg must match /private/tmp/a.dmg.
    const auto wanted = canonicalSpelling(image);
    for (auto& attachment : attachedImages(timeout)) {
        bool match = canonicalSpelling(attachment.image) == wanted;
        for (const auto& mountPoint : attachment.mountPoints)
            match = match || canonicalSpelling(mountPoint) == wanted;
        if (match)
            return std::move(attachment);
    }
    return std::nullopt;
}

std::vector<std::string> DiskImageTools::detachLeftByEndedRuns() {
    std::vector<std::string> notices;
    // The callback answers true when the image was detached or was not attached at all, and false
    // to keep the record. Each image gets its own 120 seconds.
    const auto report = EndedRunSweep::sweep(
        {{"attached", [&](const std::string& image) {
              std::string why;
              try {
                  detachAttachedFrom(image, MonotonicClock::now() + std::chrono::seconds(120));
                  return true;
              } catch (const interruptCleanup::Interrupted&) {
                  throw;
              } catch (const std::exception& error) {
                  why = error.what();
              }
              Log("dmg").info("detaching the image of {}, left by an ended run, failed: {}", image, why);
              // The record stays: each later run tries again, and tells it again.
              notices.push_back(
                  "A disk image that an earlier, interrupted run attached from " + image +
                  " could not be detached: " + why +
                  ". See it with: hdiutil info; detach it with: hdiutil detach <its device> -force");
              return false;
          }}});
    for (const auto& folder : report.unremovable)
        notices.push_back(EndedRunSweep::unremovableNotice(folder));
    return notices;
}

void DiskImageTools::detachAllAttached(MonotonicClock::time_point deadline) {
    // Clean-up at the end: it runs although the run was asked to end.
    const interruptCleanup::InterruptionShield cleanup;
    std::multimap<std::filesystem::path, std::filesystem::path> noted;
    {
        // Copied so that the lock is not held while the tools run: other threads can go on making
        // and destroying AttachedImage objects meanwhile.
        auto& images = notedImages();
        std::lock_guard lock(images.mutex);
        noted = images.images;
    }
    // A path noted more than once is detached once; its records are then forgotten together.
    std::set<std::filesystem::path> images;
    for (const auto& [image, record] : noted)
        images.insert(image);
    for (const auto& image : images) {
        // The deadline covers all images together. Those not reached, like those that fail below,
        // keep their records for a later run.
        if (deadline <= MonotonicClock::now())
            return;
        try {
            detachAttachedFrom(image, deadline);
            // Nothing left for a later run to detach.
            for (auto [first, last] = noted.equal_range(image); first != last; ++first)
                TemporaryDirectory::forget(first->second);
        } catch (const std::exception& error) {
            Log("dmg").info("detaching the image of {} at the end failed: {}", image.string(), error.what());
        }
    }
}

void DiskImageTools::sleepFor(std::chrono::seconds duration) {
    // In slices, so that a request to end is obeyed within one of them.
    const auto until = MonotonicClock::now() + duration;
    for (auto now = MonotonicClock::now(); now < until; now = MonotonicClock::now()) {
        interruptCleanup::throwIfInterrupted();
        std::this_thread::sleep_for(
            std::min<MonotonicClock::duration>(until - now, std::chrono::milliseconds(100)));
    }
    // Catches a request that came during the last slice, and one already pending when the duration
    // is zero.
    interruptCleanup::throwIfInterrupted();
}

std::string DiskImageTools::hdiutil(const std::vector<std::string>& arguments, int attempts,
                                    const Sleeper& sleep) {
    attempts = std::max(attempts, 1);
    const std::string command = "hdiutil " + (arguments.empty() ? std::string() : arguments.front());
    // A image that stays busy through 5 attempts costs waits of 1, 2, 4, 8 and 16 seconds, 31 in
    // all, since the wait comes before the count is tested. A failure that does not say "Resource
    // busy" is thrown at once.
    for (int attempt = 0;; ++attempt) {
        CollectedRun run = runTool(DeveloperTool::hdiutil, arguments, {524288, 65536});
        if (run.termination.succeeded())
            return run.standardOutput.value_or("");
        std::string output = joinedOutput(run);
        // Tested before the busy case, so a refusal is never retried even if the output holds both
        // texts.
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
