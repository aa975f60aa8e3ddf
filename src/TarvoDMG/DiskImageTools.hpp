#pragma once
// How the disk-image side runs Apple's tools: by the path DeveloperTools gives, arguments as
// separate argv elements, the caller's environment, nothing on standard input.

#include "Platform/DeveloperTools.hpp"
#include "Platform/MonotonicClock.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvo {

class DiskImageTools {
public:
    using Sleeper = std::function<void(std::chrono::seconds)>;

    /// Runs hdiutil up to `attempts` times (at least once), waiting 1, 2, 4, ... seconds after
    /// each failure that says "Resource busy". Returns standard output; throws
    /// DMGCreationError::operationNotPermitted or commandFailed, or the launcher's error.
    static std::string hdiutil(const std::vector<std::string>& arguments, int attempts = 5,
                               const Sleeper& sleep = sleepFor);
    /// Runs SetFile or chmod; throws DMGCreationError::commandFailed unless it exits with 0.
    static std::string run(DeveloperTool tool, const std::vector<std::string>& arguments);

    static void sleepFor(std::chrono::seconds duration);

    /// Detaches, each with "hdiutil detach <it> -force", every image that an AttachedImage still
    /// notes, all before `deadline`: for a process that ends before its work does. Failures are
    /// logged only.
    static void detachAllAttached(MonotonicClock::time_point deadline);

    /// Removes what ended runs left in their temporary folders (TemporaryDirectory::
    /// removeFoldersOfEndedRuns), detaching each image such a run attached and left attached.
    /// Returns what to tell the user of each one that would not detach.
    static std::vector<std::string> detachLeftByEndedRuns();
};

/// Notes, while it lives, an image this process attached (by the device or mount point that
/// detaches it), so that a process ending early can still detach it (detachAllAttached), and a
/// later run can when this one is killed (detachLeftByEndedRuns).
class AttachedImage {
public:
    explicit AttachedImage(std::string detachTarget);
    ~AttachedImage();
    AttachedImage(const AttachedImage&) = delete;
    AttachedImage& operator=(const AttachedImage&) = delete;

private:
    std::string target_;
    std::filesystem::path record_;
};

} // namespace tarvo
