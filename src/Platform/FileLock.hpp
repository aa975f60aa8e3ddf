#pragma once

#include "Platform/FileDescriptor.hpp"

#include <filesystem>

namespace tarvo {

/// An exclusive advisory lock (flock) on a lock file, held for as long as the object lives, for
/// read–change–write cycles that several programs of the user share. The file is made (mode
/// 0600) when missing, never followed through a symbolic link, and stays when the lock goes.
/// Waits for a lock that another program holds, unless a signal asks the run to end
/// (interruptCleanup::Interrupted). Throws std::filesystem::filesystem_error.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile);
    // Closing the descriptor releases the lock.

    /// The user's own folder for lock files: $XDG_RUNTIME_DIR when it is an absolute path, else
    /// "tarvo-<uid>" in $TMPDIR (/tmp when unset), made with mode 0700 and refused when it is
    /// not the user's own.
    static std::filesystem::path runtimeFolder();

private:
    FileDescriptor fd_;
};

} // namespace tarvo
