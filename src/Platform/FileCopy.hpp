#pragma once
// Reading and copying the files a user gives and the trees a run stages: only regular files are
// opened for their contents (a FIFO or a device would block the read or never end), every read
// and write is retried when a signal cuts it short, and the run's request to end stops a copy
// between two chunks (interruptCleanup::Interrupted).

#include "Platform/FileDescriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarvo {

class FileCopy {
public:
    /// How deep a copied tree may nest: deeper is refused, as no file system the tools write
    /// could take its paths.
    static constexpr int deepestLevel = 1024;

    /// `path`, following links, opened for reading when it is a regular file; otherwise fails
    /// (std::filesystem::filesystem_error, "Not a regular file" with EINVAL for a FIFO, a device,
    /// a socket or a folder) without ever waiting for a writer.
    static FileDescriptor openRegularFile(const std::filesystem::path& path);

    /// Hands the contents of the open file to `sink` a chunk at a time. Fails with the file
    /// system's error, or Interrupted.
    static void readChunks(int fd, const std::filesystem::path& path,
                           const std::function<void(std::string_view)>& sink);

    /// The whole regular file at `path`, at most `limit` bytes (more fails with EFBIG).
    static std::string readRegularFile(const std::filesystem::path& path, std::uint64_t limit);

    /// Copies the regular file `from` as the new file `to` (never an existing file or a link),
    /// with the permission bits of `from`. What was written goes when the copy fails.
    static void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

    /// Copies `from` (a folder, a file or a link, never following a link) as the new `to`: folders
    /// with their permission bits, regular files, links as links. Other kinds of file are refused,
    /// as is a tree deeper than deepestLevel. The request to end is checked at every entry.
    static void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);
};

} // namespace tarvo
