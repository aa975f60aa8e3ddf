#pragma once
// How the disk-image side runs Apple's tools: by the path DeveloperTools gives, arguments as
// separate argv elements, the caller's environment, nothing on standard input.

#include "Platform/DeveloperTools.hpp"

#include <chrono>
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
};

} // namespace tarvo
