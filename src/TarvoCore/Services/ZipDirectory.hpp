#pragma once

// The reading side of a ZIP archive: its central directory read once into one buffer, and the
// data of one entry at a time. Every name stays a view into that buffer unless it had to be
// decoded; nothing is kept per entry but a few numbers.

#include "Platform/FileDescriptor.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::ZipArchive {

/// One entry of the central directory, as the archive declares it.
struct DirectoryEntry {
    /// The name in UTF-8: as stored when it is UTF-8, from the entry's Unicode path field when
    /// that field belongs to it, and read as code page 437 otherwise (what old writers meant).
    std::string_view name;
    std::uint64_t localHeaderOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::uint32_t externalAttributes = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    /// The system that wrote the entry (the high byte of "version made by"); 3 is Unix.
    std::uint8_t system = 0;
};

/// An archive opened for reading. Refuses (ZipArchiveError, naming the archive and the fault)
/// what is not a single-disk ZIP archive whose directory lies inside the file and holds exactly
/// the entries it declares, each with its zip64 fields where a size or offset needs them.
class Directory {
public:
    explicit Directory(const std::filesystem::path& archive);
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::vector<DirectoryEntry>& entries() const { return entries_; }

    /// Throws ZipArchiveError "The ZIP archive <path> could not be read: <why>".
    [[noreturn]] void fail(const std::string& why) const;

    /// Reads the data of one entry, decompressed, checking its CRC-32 and its size at the end.
    class Data {
    public:
        Data(const Directory& directory, const DirectoryEntry& entry);
        ~Data();
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;
        /// Fills `out` with the next bytes; returns how many, 0 at the end. Throws
        /// ZipArchiveError on damaged data or a CRC-32 that does not match.
        std::size_t read(char* out, std::size_t capacity);

    private:
        void refill();
        const Directory& directory_;
        const DirectoryEntry& entry_;
        std::uint64_t position_ = 0; // in the file
        std::uint64_t end_ = 0;      // of the compressed data
        std::vector<unsigned char> input_;
        std::size_t inputAt_ = 0, inputEnd_ = 0;
        std::uint32_t crc_ = 0;
        std::uint64_t produced_ = 0;
        bool finished_ = false;
        struct Inflater;
        std::unique_ptr<Inflater> inflater_;
    };

private:
    void readDirectory();
    void readEntries(std::uint64_t offset, std::uint64_t size, std::uint64_t count);
    void pread(void* out, std::size_t size, std::uint64_t offset) const;

    std::filesystem::path path_;
    FileDescriptor file_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t directoryOffset_ = 0;
    std::unique_ptr<char[]> buffer_;  // the central directory, as read
    std::deque<std::string> decoded_; // names that are not their stored bytes
    std::vector<DirectoryEntry> entries_;
};

} // namespace tarvo::ZipArchive
