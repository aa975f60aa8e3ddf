#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo {

/// The process's private temporary folder: made with mkdtemp under $TMPDIR (/tmp when unset) with
/// mode 0700 on first use, named "tarvo-run-XXXXXX", and removed when the process exits, except
/// for the items in it that were handed out (a disk image whose path the user was given, for
/// example). While the folder is in use its owner holds a lock on a file in it, which the kernel
/// drops when the process ends however it ends (in any PID namespace): a later run that can take
/// that lock knows the owner has ended, and removes what it left (EndedRunSweep).
///
/// Failures are the file system's errors (std::filesystem::filesystem_error).
class TemporaryDirectory {
public:
    /// The prefixes of the folders, each followed by a UUID, that hold secret key files for one
    /// tool run (PrivateKeyFolder).
    static constexpr std::array<std::string_view, 2> secretFolderPrefixes{"asc-", "tarvo-asc-"};

    /// Notes, in the folder, something this run made that must not outlive it (a partly written
    /// file in the user's folder, an attached image): a record of `kind` (lowercase letters)
    /// holding `text`. A run that ends before it calls forget() leaves it to a later run's sweep.
    /// Returns the record's path.
    static std::filesystem::path record(std::string_view kind, std::string_view text);
    /// Removes a record once what it notes is undone; an empty path is ignored.
    static void forget(const std::filesystem::path& record);

    /// The folder, made on first use. Safe to call from several threads.
    static std::filesystem::path path();

    /// Makes a new folder with mode 0700 inside it; fails when something exists there already.
    /// `relative` must stay inside the folder (no "..", not absolute).
    static std::filesystem::path createFolder(const std::filesystem::path& relative);

    /// Creates a new file with mode 0600 inside it (O_EXCL: never an existing file or a link) and
    /// writes `contents`; for secrets. The file's folder must exist. A failed write removes the file.
    static std::filesystem::path createPrivateFile(const std::filesystem::path& relative,
                                                   std::string_view contents);

    /// Keeps `item` (a path inside the folder) when the process exits.
    static void handOut(const std::filesystem::path& item);

    /// Removes `item` (a path inside the folder, handed out or not) with everything in it, now,
    /// and forgets it; a folder made for it alone (directly inside the temporary folder, empty
    /// once the item is gone) goes too. For a package whose run is over, whatever its outcome.
    /// Failures to remove are ignored.
    static void reclaim(const std::filesystem::path& item);

    /// Removes now what the exit of the process would remove; the next use makes a new folder.
    static void removeNow();

    /// Removes the folder with everything in it, handed-out items too, and makes no new one:
    /// later uses fail (ECANCELED). For a process about to end without its exit handlers, whose
    /// handed-out items all belong to work that ends with it.
    static void removeForGood();

    /// Removes what the exit of the process would remove, from a signal handler: async-signal-
    /// safe, so it can run whatever the interrupted code was doing (it does not wait for a
    /// lock, and reads the folder and the handed-out items from a copy kept for this). Leaves
    /// the folder to an exit handler that may still run.
    static void removeAfterSignal() noexcept;
};

/// A name for a temporary file or folder made from a name the user chose: `prefix`, then
/// `visible`, then `rest` (what makes it unique), within the file system's limit of 255 bytes
/// whatever `visible` is: `visible` loses its end (at a character's boundary) when too long.
std::string boundedFileName(std::string_view prefix, std::string_view visible, std::string_view rest);

/// Reclaims (TemporaryDirectory::reclaim) a package made for one run when it goes, whatever the
/// run's outcome; a package that is the user's own (`owned` false) is left alone.
class ReclaimedPackage {
public:
    ReclaimedPackage(std::filesystem::path package, bool owned)
        : package_(std::move(package)), owned_(owned) {}
    ~ReclaimedPackage() {
        if (owned_)
            TemporaryDirectory::reclaim(package_);
    }
    ReclaimedPackage(const ReclaimedPackage&) = delete;
    ReclaimedPackage& operator=(const ReclaimedPackage&) = delete;

    /// Leaves the package in place after all (it became the run's result).
    void keep() { owned_ = false; }

private:
    std::filesystem::path package_;
    bool owned_;
};

/// A new folder of mode 0700 in the temporary folder, named `prefix` followed by a random UUID,
/// removed with everything in it when the object goes (a failure to remove is ignored).
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tarvo
