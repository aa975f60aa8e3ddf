#pragma once
// How the disk-image side runs Apple's tools: by the path DeveloperTools gives, arguments as
// separate argv elements, the caller's environment, nothing on standard input.

#include "Platform/DeveloperTools.hpp"
#include "Platform/MonotonicClock.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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

    /// An image that `hdiutil info` lists as attached: the file it was attached from, and the
    /// devices and mount points of its entities in the order listed (the first device is the
    /// whole disk, which detaches all of them).
    struct Attachment {
        std::filesystem::path image;
        std::vector<std::string> devices;
        std::vector<std::filesystem::path> mountPoints;
    };
    /// What `hdiutil info -plist` lists; throws DMGCreationError::commandFailed when it fails or
    /// prints no list, or the launcher's error.
    static std::vector<Attachment>
    attachedImages(std::chrono::nanoseconds timeout = std::chrono::seconds(60));
    /// Of them, the image attached from the file `image`, or mounted at the folder `image` (every
    /// spelling of the path matches), if any.
    static std::optional<Attachment>
    attachedFrom(const std::filesystem::path& image,
                 std::chrono::nanoseconds timeout = std::chrono::seconds(60));

    /// Detaches, each with "hdiutil detach <device> -force", every image that an AttachedImage
    /// still notes, by the device `hdiutil info` shows attached from its file, all before
    /// `deadline`: for a process that ends before its work does. Failures are logged only.
    static void detachAllAttached(MonotonicClock::time_point deadline);

    /// Removes what ended runs left in their temporary folders (EndedRunSweep), detaching each
    /// image such a run attached and left attached: only a device that `hdiutil info` shows
    /// attached from the image file the run made. Returns what to tell the user of each one that
    /// would not detach (its record stays, and a later run tries again) and of each folder that
    /// cannot be removed.
    static std::vector<std::string> detachLeftByEndedRuns();
};

/// Notes, while it lives, an image this process attaches, by the file it is attached from or the
/// folder it is mounted at (a path with a random part that this run made, never a device, which
/// another image may hold once this one is detached): made before the attach, so that a process ending early,
/// even in the middle of the attach, can still detach it (detachAllAttached), and a later run can when this
/// one is killed (detachLeftByEndedRuns).
class AttachedImage {
public:
    explicit AttachedImage(const std::filesystem::path& image);
    ~AttachedImage();
    AttachedImage(const AttachedImage&) = delete;
    AttachedImage& operator=(const AttachedImage&) = delete;

    /// The image may still be attached although this object goes (a detach failed, or the attach
    /// ended without an answer): its record stays for a later run, which detaches it and tells.
    void keepRecord() { keepRecord_ = true; }

private:
    std::filesystem::path image_;
    std::filesystem::path record_;
    bool keepRecord_ = false;
};

} // namespace tarvo
