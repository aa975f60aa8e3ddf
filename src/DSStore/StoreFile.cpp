/*
 * Reads a whole store file into memory and writes one back, turning system failures into the
 * matching StoreError kinds.
 */
#include "DSStore/StoreFile.hpp"

#include "DSStore/StoreError.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileDescriptor.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::dsstore::storefile {

namespace {

std::string describe(int error, const std::filesystem::path& path) {
    return std::string(std::strerror(error)) + ": " + path.string();
}

} // namespace

Bytes load(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            throw StoreError::fileNotFound();
        throw StoreError::readFailed(describe(errno, path));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw StoreError::readFailed(describe(errno, path));
    // Opening a directory read-only can succeed, so it is refused here; no call has failed, hence
    // EISDIR is passed in place of errno.
    if (S_ISDIR(info.st_mode))
        throw StoreError::readFailed(describe(EISDIR, path));
    // The size only reserves space. The file may grow or shrink meanwhile, so the loop reads until
    // read() returns 0: 70000 bytes may come as 65536, then 4464, then 0.
    Bytes bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(std::size_t(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the call before data was read, so trying again loses nothing.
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

void replace(const std::filesystem::path& path, const Bytes& bytes) {
    try {
        AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::filesystem::filesystem_error& error) {
        throw StoreError::writeFailed(error.code().message() + ": " + path.string());
    }
}

} // namespace tarvo::dsstore::storefile
