#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace tarvo {

/// A file handed to the Ed25519 code as a message: read through one descriptor, from the start
/// on every pass, in fixed pieces, so that a package of any size is never held in memory.
class FileMessage {
public:
    /// Throws tarvo::Error when the file cannot be opened.
    explicit FileMessage(const std::filesystem::path& path);
    ~FileMessage();
    FileMessage(const FileMessage&) = delete;
    FileMessage& operator=(const FileMessage&) = delete;

    /// Hands the whole contents to `consume`. Throws tarvo::Error when a read fails, or when a
    /// later pass sees another length than the first (the file changed in between).
    void pass(const std::function<void(std::span<const std::uint8_t>)>& consume);

private:
    [[noreturn]] void fail(const char* what) const;

    std::filesystem::path path_;
    int fd_ = -1;
    std::optional<std::uint64_t> length_;
};

} // namespace tarvo
