#pragma once

#include "Platform/HttpHeaders.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarvo {

enum class HttpMethod { get, head, post, put, delete_ };

/// "GET", "HEAD", "POST", "PUT", "DELETE".
std::string_view toString(HttpMethod method);

/// An open file sent as a request body. The size is taken when the file is opened and is the
/// body's Content-Length; the bytes are read as they are sent, never held whole in memory.
class HttpFileBody {
public:
    /// Opens the file for reading; throws HttpError (unreadableBody) when it cannot be opened
    /// or is not a regular file.
    explicit HttpFileBody(const std::filesystem::path& path);
    ~HttpFileBody();
    HttpFileBody(const HttpFileBody&) = delete;
    HttpFileBody& operator=(const HttpFileBody&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    /// Reads up to `length` bytes at `offset`; returns the count read (0 at the end of the file).
    /// Throws HttpError (unreadableBody) on a read error.
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t length) const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

/// What a request sends: nothing, bytes from memory, or a file streamed from disk.
class HttpBody {
public:
    HttpBody() = default;
    static HttpBody bytes(std::string data);
    /// Opens `path` now (see HttpFileBody), so an unreadable file fails before anything is sent.
    static HttpBody file(const std::filesystem::path& path);

    bool isEmpty() const { return std::holds_alternative<std::monostate>(content_); }
    std::uint64_t size() const;
    /// The bytes of an in-memory body, or null.
    const std::string* data() const { return std::get_if<std::string>(&content_); }
    /// The file of a streamed body, or null.
    const HttpFileBody* fileBody() const;

private:
    std::variant<std::monostate, std::string, std::shared_ptr<const HttpFileBody>> content_;
};

/// One request. Content-Length comes from the body; callers do not set it.
struct HttpRequest {
    /// The deadline of a request whose answer is a short text (JSON, XML).
    static constexpr std::chrono::seconds textDeadline{30};
    /// The stall limit of every request: TARVO_TRANSFER_STALL_TIMEOUT seconds, read now; 60 when
    /// it is unset or unreadable, and one second for zero or less.
    static std::chrono::milliseconds stallTimeout();

    /// Enough for any JSON or XML answer of the service and of object storage.
    static constexpr std::uint64_t defaultMaxResponseBytes = 8 * 1024 * 1024;

    HttpMethod method = HttpMethod::get;
    /// Absolute http or https URL.
    std::string url;
    HttpHeaders headers;
    HttpBody body;
    /// The stall limit: the request fails with a time-out when no byte is sent or received for
    /// this long, or when fewer bytes than one a second move over this long (whole seconds, at
    /// least one), so that a server that trickles cannot hold it either. Without a deadline the
    /// transfer as a whole may take as long as it keeps moving.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    /// When set, how long the server may take to begin its answer once the whole body is sent
    /// (instead of `timeout`): for an upload that the server checks before it answers.
    std::optional<std::chrono::milliseconds> answerTimeout;
    /// The longest the whole request may take, or none. Requests whose answer is a JSON or XML
    /// text have one of seconds; a file streamed in either direction has none.
    std::optional<std::chrono::milliseconds> deadline;
    /// The longest time for setting up the connection (at most `timeout`).
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    /// The most bytes of body the answer may carry; a longer answer (announced or as it arrives)
    /// fails the request with HttpError::Kind::responseTooLarge instead of filling memory.
    std::uint64_t maxResponseBytes = defaultMaxResponseBytes;
    /// When set, servers are trusted only when their certificate chains to a CA in this PEM
    /// file, instead of the system's CAs. Verification itself is always on.
    std::optional<std::filesystem::path> caFile;
};

} // namespace tarvo
