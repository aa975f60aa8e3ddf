/*
 * Opens and reads the files that serve as request bodies, and holds a body as nothing, a string or
 * a shared file. A file is opened and measured once, in its constructor, then read by offset
 * through that one descriptor. The accessors of HttpBody probe which alternative is present, and
 * size() builds on them, giving 0 when there is none.
 */
#include "Platform/HttpRequest.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "Platform/HttpError.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {
[[noreturn]] void throwUnreadable(const std::filesystem::path& path, int error) {
    throw HttpError(HttpError::Kind::unreadableBody,
                    fmt::format("Could not read the file {}: {}", path.string(), std::strerror(error)));
}
} // namespace

std::chrono::milliseconds HttpRequest::stallTimeout() {
    const std::chrono::seconds seconds =
        environmentSeconds("TARVO_TRANSFER_STALL_TIMEOUT", std::chrono::seconds(60));
    // Held within a day, so that a huge setting cannot overflow the transport's own counters.
    return std::clamp<std::chrono::seconds>(seconds, std::chrono::seconds(1), std::chrono::hours(24));
}

std::string_view toString(HttpMethod method) {
    switch (method) {
    case HttpMethod::get:
        return "GET";
    case HttpMethod::head:
        return "HEAD";
    case HttpMethod::post:
        return "POST";
    case HttpMethod::put:
        return "PUT";
    case HttpMethod::delete_:
        return "DELETE";
    }
    return "GET";
}

HttpFileBody::HttpFileBody(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throwUnreadable(path, errno);
    struct stat info {};
    // Asks the open descriptor, not the path, so that type and size belong to the file that will
    // be read even if the path is replaced meanwhile.
    if (::fstat(fd_, &info) != 0) {
        // Saved first, because close() may change errno. The descriptor is closed by hand since
        // the destructor does not run when a constructor throws.
        int error = errno;
        ::close(fd_);
        throwUnreadable(path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        // fstat() succeeded and left no error to report, so one is picked: EISDIR for a directory,
        // EINVAL for a device, say.
        throwUnreadable(path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

HttpFileBody::~HttpFileBody() { ::close(fd_); }

std::size_t HttpFileBody::read(std::uint64_t offset, char* buffer, std::size_t length) const {
    for (;;) {
        ssize_t count = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (count >= 0)
            return static_cast<std::size_t>(count);
        // An interrupted read delivered nothing, so the loop repeats it at the same offset.
        if (errno != EINTR)
            throwUnreadable(path_, errno);
    }
}

HttpBody HttpBody::bytes(std::string data) {
    HttpBody body;
    body.content_ = std::move(data);
    return body;
}

HttpBody HttpBody::file(const std::filesystem::path& path) {
    HttpBody body;
    // Copies of the body share one descriptor, closed with the last of them.
    body.content_ = std::make_shared<const HttpFileBody>(path);
    return body;
}

std::uint64_t HttpBody::size() const {
    if (const auto* text = data())
        return text->size();
    if (const auto* file = fileBody())
        return file->size();
    return 0;
}

const HttpFileBody* HttpBody::fileBody() const {
    const auto* file = std::get_if<std::shared_ptr<const HttpFileBody>>(&content_);
    return file ? file->get() : nullptr;
}

} // namespace tarvo
