#pragma once

// Whether a file can be made in a folder, asked before the work whose result goes there, so
// that a run does not end with a file-system error after everything else is done.

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// Nothing when a new file can be made in `folder`; otherwise the system's reason. It makes and
/// removes a file of its own there, which is the one check that holds for every user (root
/// included) and every kind of file system (read-only mounts, /proc).
std::optional<std::string> reasonFolderCannotTakeFiles(const std::filesystem::path& folder);

} // namespace tarvo
