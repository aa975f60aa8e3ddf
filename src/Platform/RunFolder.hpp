#pragma once
// The layout of a run's private temporary folder, shared by the run that owns it
// (TemporaryDirectory) and the later run that sweeps it once its owner has ended (EndedRunSweep).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::runFolder {

// The entries of a folder that belong to its bookkeeping rather than to its work: the lock file
// its owner holds, the marker of a folder whose owner kept items in it for the user, the marker
// of a folder whose leftovers a sweep could not remove and told, and the records of what its
// owner made outside it (see TemporaryDirectory::record).
constexpr const char* lockName = ".lock";
constexpr const char* keptName = ".kept";
constexpr const char* toldName = ".told";
constexpr std::string_view recordPrefix = ".record-";

/// The names runs give their folders: "tarvo-run-" and six characters.
constexpr std::string_view folderPrefix = "tarvo-run-";

bool isRecordName(std::string_view name) noexcept;
/// Whether `name` is one of the entries above. Async-signal-safe.
bool isBookkeeping(const char* name) noexcept;
bool isRunFolderName(std::string_view name) noexcept;

/// $TMPDIR, /tmp when unset: where runs make their folders.
std::filesystem::path baseFolder();

/// Opens the lock file of the open run folder `folder` and locks it without waiting: the lock
/// file's descriptor, or -1 when another process holds the lock or the file went meanwhile.
/// The lock file is made when missing; with `exclusive` only then (a new folder's own).
int lockFolder(int folder, bool exclusive) noexcept;

/// The names in the open folder, "." and ".." left out, at most `limit` of them.
std::vector<std::string> entryNames(int folder, std::size_t limit = 1 << 20);

} // namespace tarvo::runFolder
