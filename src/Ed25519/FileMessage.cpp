#include "Ed25519/FileMessage.hpp"

#include "Platform/Error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tarvo {

namespace {
// Small enough to stay in the cache between the read and the hash.
constexpr std::size_t pieceSize = 1 << 18;
}

FileMessage::FileMessage(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        fail("cannot be opened");
    // Every pass reads front to back: let the kernel read ahead generously.
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileMessage::~FileMessage() { ::close(fd_); }

void FileMessage::pass(const std::function<void(std::span<const std::uint8_t>)>& consume) {
    std::vector<std::uint8_t> buffer(pieceSize);
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot be read");
        }
        if (got == 0)
            break;
        consume({buffer.data(), static_cast<std::size_t>(got)});
        offset += static_cast<std::uint64_t>(got);
    }
    // Both passes of a signing must see the same bytes, or the signature would be of no file at all.
    if (length_ && *length_ != offset) {
        errno = 0;
        fail("changed while it was being signed");
    }
    length_ = offset;
}

void FileMessage::fail(const char* what) const {
    const int error = errno;
    throw Error(error ? fmt::format("The file {} {}: {}", path_.string(), what, std::strerror(error))
                      : fmt::format("The file {} {}", path_.string(), what));
}

} // namespace tarvo
