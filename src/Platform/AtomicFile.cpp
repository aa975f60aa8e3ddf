#include "Platform/AtomicFile.hpp"

#include "Platform/TemporaryDirectory.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tarvo {

namespace {

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int i = 0; i < 10; ++i)
        suffix += letters[pick(device)];
    return suffix;
}

[[noreturn]] void throwError(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target, std::optional<mode_t> mode)
    : target_(std::move(target)) {
    struct stat info {};
    if (::lstat(target_.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throwError("Refusing to replace a directory", target_, EISDIR);
        struct stat followed {};
        if (!mode && ::stat(target_.c_str(), &followed) == 0 && S_ISREG(followed.st_mode))
            mode = followed.st_mode & 07777;
    } else if (errno != ENOENT) {
        throwError("Cannot write file", target_, errno);
    }

    std::filesystem::path folder = target_.parent_path();
    if (folder.empty())
        folder = ".";
    // A new name each try; O_EXCL makes sure no other file or link is ever opened.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = folder / boundedFileName(".", target_.filename().string(), ".tmp-" + randomSuffix());
        // Noted before it exists, so that a later run removes it should this one be killed
        // before it is renamed or removed.
        noteTemporary();
        // Created with the final permission bits (less the umask), never looser: the contents of
        // a private file are not readable by others even for a moment.
        fd_ =
            ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? (*mode & 0777) : 0666);
        if (fd_ < 0) {
            const int error = errno;
            TemporaryDirectory::forget(std::exchange(record_, {}));
            if (error != EEXIST || attempt > 100)
                throwError("Cannot write file", target_, error);
        }
    }
    if (mode && ::fchmod(fd_, *mode) != 0)
        fail("Cannot set the mode of file", errno);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
    TemporaryDirectory::forget(record_);
}

void AtomicFile::noteTemporary() {
    // Files of the temporary folder itself go with it; and a process whose folder is gone for
    // good writes on without the note.
    if (temporary_.parent_path() == "." || !temporary_.is_absolute())
        temporary_ = std::filesystem::absolute(temporary_);
    try {
        record_ = TemporaryDirectory::record("file", temporary_.string());
    } catch (const std::exception&) {
        record_.clear();
    }
}

void AtomicFile::fail(const char* what, int error) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    throwError(what, target_, error);
}

void AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0 || committed_)
        throwError("File is already closed", target_, EBADF);
    flushed_ = false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            fail("Cannot write file", errno);
    }
}

void AtomicFile::flush() {
    if (fd_ < 0 || committed_)
        throwError("File is already closed", target_, EBADF);
    if (::fsync(fd_) != 0)
        fail("Cannot write file", errno);
    flushed_ = true;
}

void AtomicFile::commit() {
    if (!flushed_)
        flush();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail("Cannot write file", errno);
    // rename() replaces a file or a link in one step and refuses to put a file over a directory.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail("Cannot replace file", errno);
    committed_ = true;
    TemporaryDirectory::forget(std::exchange(record_, {}));
    std::filesystem::path folder = target_.parent_path();
    int directory = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory); // the rename itself on disk; the new file is in place either way
        ::close(directory);
    }
}

void AtomicFile::write(const std::filesystem::path& target, std::string_view contents,
                       std::optional<mode_t> mode) {
    AtomicFile file(target, mode);
    file.write(contents);
    file.commit();
}

} // namespace tarvo
