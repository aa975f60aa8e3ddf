/*
 * Reads and copies through raw descriptors, so that each check is made on the file actually opened
 * rather than on a name that may change meanwhile. Contents pass through readChunks(), whose sink
 * either collects them in memory or writes them to a new file. copyTree() recurses through
 * copyEntry(), which hands regular files to copyOpenFile(). Failures travel as exceptions, and the
 * catch blocks on the way remove what was created before passing them on.
 */
#include "Platform/FileCopy.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/TreeRemoval.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvo {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// A write may take only part of the bytes, so the view shrinks by what was taken and the loop goes
// on with the rest; EINTR just tries again.
void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            fail("Cannot write file", path, errno);
    }
}

/// Copies the open regular file into the new file `to`; removes `to` when that fails.
void copyOpenFile(int in, mode_t mode, const fs::path& from, const fs::path& to) {
    // O_EXCL refuses an existing name, and that failure is thrown before the try block, so the
    // unlink below cannot hit a file that was there before. Mode 0600 keeps the contents private
    // until the copy is complete.
    const FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        fail("Cannot create file", to, errno);
    try {
        FileCopy::readChunks(in, from, [&](std::string_view chunk) { writeAll(out.get(), chunk, to); });
        // Set through the descriptor after the last write: unlike the mode given to open, it is
        // not reduced by the umask.
        if (::fchmod(out.get(), mode & 07777) != 0)
            fail("Cannot set the mode of file", to, errno);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

// Copies one entry and, for a folder, everything below it. The root has level 0 and each folder
// adds one, so an entry at level 1024 is still copied and one at 1025 is refused. It leaves
// partial results behind for copyTree() to remove.
void copyEntry(const fs::path& from, const fs::path& to, int level) {
    interruptCleanup::throwIfInterrupted();
    if (level > FileCopy::deepestLevel)
        fail("Nested too deeply to copy", from, ELOOP);
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        fail("Cannot read", from, errno);
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(from, error);
        if (error)
            fail("Cannot read link", from, error.value());
        if (::symlink(target.c_str(), to.c_str()) != 0)
            fail("Cannot create link", to, errno);
    } else if (S_ISDIR(info.st_mode)) {
        // Writable by the owner at first whatever the source's mode: a folder copied as 0555 from
        // the start could not take its own entries. The real mode follows once they are in.
        if (::mkdir(to.c_str(), 0700) != 0)
            fail("Cannot create folder", to, errno);
        std::error_code error;
        for (fs::directory_iterator entries(from, error), end; !error && entries != end;
             entries.increment(error))
            copyEntry(entries->path(), to / entries->path().filename(), level + 1);
        // A failed open or increment also ends the loop, so only this check tells a read error
        // from the end of the folder.
        if (error)
            fail("Cannot read folder", from, error.value());
        if (::chmod(to.c_str(), info.st_mode & 07777) != 0)
            fail("Cannot set the mode of folder", to, errno);
    } else if (S_ISREG(info.st_mode)) {
        // The entry may have been replaced since lstat: O_NOFOLLOW refuses a link, O_NONBLOCK
        // keeps a FIFO from blocking the open, and the fstat below checks the kind again.
        const FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!in || ::fstat(in.get(), &opened) != 0)
            fail("Cannot read file", from, errno);
        if (!S_ISREG(opened.st_mode))
            fail("Not a regular file", from, EINVAL);
        copyOpenFile(in.get(), opened.st_mode, from, to);
    } else {
        fail("Not a regular file, folder or link", from, EINVAL);
    }
}

} // namespace

FileDescriptor FileCopy::openRegularFile(const fs::path& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        fail("Cannot open file", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        fail("Cannot read file", path, errno);
    if (!S_ISREG(info.st_mode))
        fail("Not a regular file", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    // A regular file never blocks; the flag is dropped so that reads behave as usual.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The request to end is checked before every read, also after EINTR, so a signal that breaks a
// read is acted on before the next one. The view given to `sink` is valid only during that call,
// since the buffer is reused.
void FileCopy::readChunks(int fd, const fs::path& path, const std::function<void(std::string_view)>& sink) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        interruptCleanup::throwIfInterrupted();
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot read file", path, errno);
        }
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

std::string FileCopy::readRegularFile(const fs::path& path, std::uint64_t limit) {
    const FileDescriptor fd = openRegularFile(path);
    std::string contents;
    readChunks(fd.get(), path, [&](std::string_view chunk) {
        // Checked before appending, and on the bytes really read, so a file that grows meanwhile
        // is caught too. With a limit of 10, 8 bytes held and a chunk of 3 fail, while a chunk of
        // 2 still fits.
        if (contents.size() + chunk.size() > limit)
            fail("File too large to read", path, EFBIG);
        contents.append(chunk);
    });
    return contents;
}

void FileCopy::copyFile(const fs::path& from, const fs::path& to) {
    const FileDescriptor in = openRegularFile(from);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        fail("Cannot read file", from, errno);
    copyOpenFile(in.get(), info.st_mode, from, to);
}

void FileCopy::copyTree(const fs::path& from, const fs::path& to) {
    struct stat existing {};
    // Stays outside the try block: the cleanup below removes the whole of `to`, which must not
    // happen to something that existed before. lstat also counts a dangling link as existing.
    if (::lstat(to.c_str(), &existing) == 0)
        fail("Cannot copy over what exists", to, EEXIST);
    try {
        copyEntry(from, to, 0);
    } catch (...) {
        TreeRemoval::removeTree(to);
        throw;
    }
}

} // namespace tarvo
