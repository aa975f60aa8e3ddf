#pragma once

#include "Platform/FileDescriptor.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace tarvo {

/// An exclusive advisory lock (flock) on a lock file, held for as long as the object lives, for
/// read–change–write cycles that several programs of the user share. The file is made (mode
/// 0600) when missing, never followed through a symbolic link, and removed when the lock goes
/// (while still held; a taker that then holds a removed file opens the name again).
/// Waits for a lock that another program holds, unless a signal asks the run to end
/// (interruptCleanup::Interrupted) or `limit` has passed (std::errc::timed_out). Throws
/// std::filesystem::filesystem_error.
class FileLock {
public:
    /// Told with true once the lock has been waited for `noticeAfter`, and with false when it
    /// is then taken; never when it is free at once.
    using WaitNotice = std::function<void(bool waiting)>;
    static constexpr std::chrono::milliseconds noticeAfter{1000};

    explicit FileLock(const std::filesystem::path& lockFile, const WaitNotice& notice = {},
                      std::optional<std::chrono::milliseconds> limit = std::nullopt);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// The user's own folder for lock files, which every program of the user on this machine
    /// finds: $XDG_RUNTIME_DIR when it is an absolute path to a folder this user can write, else
    /// "/tmp/tarvo-<uid>" (never under $TMPDIR, which jobs set each to their own), made with
    /// mode 0700 and refused when it is not the user's own.
    static std::filesystem::path runtimeFolder();

private:
    std::filesystem::path path_;
    FileDescriptor fd_; // closing it releases the lock
};

} // namespace tarvo
