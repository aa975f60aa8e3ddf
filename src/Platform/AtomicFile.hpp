#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace tarvo {

/// Replaces a file as one step: the new contents go to a temporary file in the target's folder,
/// which is flushed to disk and then renamed over the target. Until commit() the old file stays
/// as it was, and any failure leaves it whole. A target that is a directory is refused; a file
/// or a symbolic link at the target is replaced (the link itself, not what it points to). The
/// temporary file is noted in the run's temporary folder while it exists, so that a later run
/// removes it should this one be killed (TemporaryDirectory::record).
///
/// Failures are the file system's errors (std::filesystem::filesystem_error).
class AtomicFile {
public:
    /// `mode` sets the new file's permission bits; without it an existing file's bits are kept,
    /// and a new file gets 0666 less the umask.
    explicit AtomicFile(std::filesystem::path target, std::optional<mode_t> mode = std::nullopt);
    /// Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    /// Flushes what was written to disk now (commit() then has only the rename left to wait
    /// for), so that the disk's time can overlap other work. Writing again undoes it.
    void flush();
    /// Flushes the contents, renames the temporary file over the target and flushes the folder.
    void commit();

    const std::filesystem::path& target() const { return target_; }

    /// Replaces `target` with `contents` in one step.
    static void write(const std::filesystem::path& target, std::string_view contents,
                      std::optional<mode_t> mode = std::nullopt);

private:
    [[noreturn]] void fail(const char* what, int error);
    void noteTemporary();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::filesystem::path record_; // the note of the temporary file for a later run's sweep
    int fd_ = -1;
    bool flushed_ = false;
    bool committed_ = false;
};

} // namespace tarvo
