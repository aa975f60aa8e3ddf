#include "DSStore/StoreFile.hpp"

#include "DSStore/StoreError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarvo::dsstore::storefile {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The process's umask, read without changing it (umask(2) can only be read by setting it,
// which would race with other threads creating files).
mode_t currentUmask() {
    FileDescriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
        char buffer[4096];
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer - 1);
        if (count > 0) {
            buffer[count] = '\0';
            if (const char *line = std::strstr(buffer, "\nUmask:"))
                return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
        }
    }
    return 022;
}

std::string describe(int error, const std::filesystem::path &path) {
    return std::string(std::strerror(error)) + ": " + path.string();
}

} // namespace

Bytes load(const std::filesystem::path &path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            throw StoreError::fileNotFound();
        throw StoreError::readFailed(describe(errno, path));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw StoreError::readFailed(describe(errno, path));
    if (S_ISDIR(info.st_mode))
        throw StoreError::readFailed(describe(EISDIR, path));
    Bytes bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(std::size_t(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError::readFailed(describe(errno, path));
        }
        if (count == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

void replace(const std::filesystem::path &path, const Bytes &bytes) {
    auto fail = [&](int error) { throw StoreError::writeFailed(describe(error, path)); };
    struct stat existing {};
    bool exists = ::lstat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        fail(EISDIR);

    std::filesystem::path folder = path.parent_path();
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail(errno);
    std::filesystem::path temporary = pattern;
    try {
        // Keep the mode an existing file had; a new one gets the usual 0666 less the umask.
        mode_t mode;
        if (exists && S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
        } else {
            mode = 0666 & ~currentUmask();
        }
        if (::fchmod(fd.get(), mode) != 0)
            fail(errno);
        std::size_t written = 0;
        while (written < bytes.size()) {
            ssize_t count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            written += std::size_t(count);
        }
        if (::fsync(fd.get()) != 0)
            fail(errno);
        if (::close(fd.release()) != 0)
            fail(errno);
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            fail(errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace tarvo::dsstore::storefile
