#pragma once

// The ZIP writer and reader under the release pipeline's packaging, over libzip. Unix modes
// travel in the entries' external attributes and symbolic links are stored as links (their
// target as the entry's data), so a bundle's framework links and executable bits survive.

#include "Platform/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// A failure of the ZIP writer or reader; what() says what went wrong.
class ZipArchiveError : public Error {
public:
    using Error::Error;
};

namespace ZipArchive {

struct WriteOptions {
    /// Threads that compress; 0 takes one per core.
    unsigned workers = 0;
    /// Large files are compressed in pieces of this size, each on its own thread.
    std::size_t chunkSize = 128 * 1024;
};

/// Zips the folder `source` into the new file `archive` (which must not exist), deflated at
/// level 6, every entry under "<source's name>/".
void zipFolderKeepingParent(const std::filesystem::path& source, const std::filesystem::path& archive,
                            const WriteOptions& options = {});

/// The most that a whole unpack writes, whatever the archive declares.
inline constexpr std::uint64_t defaultUnpackLimit = std::uint64_t(16) << 30;

/// Unzips `archive` into the existing folder `destination`, checking every entry's CRC-32.
/// Refuses (ZipArchiveError) entries with an absolute path or a ".." component, names that a
/// Mac volume would merge (they differ only in letter case or Unicode composition), symbolic
/// links that do not resolve to something inside `destination`, archives that would unpack
/// to more than `limit` bytes or more than the disk has free, and entries that hold more than
/// they declare. What was written up to then stays for the caller to remove.
void unzip(const std::filesystem::path& archive, const std::filesystem::path& destination,
           std::uint64_t limit = defaultUnpackLimit);
class Reader;
/// The same for an archive already opened: its directory is not read again.
void unzip(const Reader& archive, const std::filesystem::path& destination,
           std::uint64_t limit = defaultUnpackLimit);

/// An archive opened for reading some of its entries without unpacking the rest. Paths are
/// relative to the archive's top ("Example.app/Contents/Info.plist"); the archive's own
/// symbolic links are followed inside the archive, without anything being written.
class Reader {
public:
    /// Opens and indexes the archive; refuses one whose entry names are unsafe or would be merged
    /// on a Mac volume (ZipArchiveError).
    explicit Reader(const std::filesystem::path& archive);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    /// The archive's file.
    const std::filesystem::path& path() const;
    /// The sum of the sizes that the entries declare once unpacked.
    std::uint64_t declaredSize() const;
    /// The distinct first components of the entries' paths, sorted by name.
    std::vector<std::string> topLevelNames() const;
    /// Whether `relative` is a folder in the archive.
    bool isFolder(const std::filesystem::path& relative) const;
    /// What a file entry declares once unpacked and what it takes in the archive.
    struct FileSizes {
        std::string name;
        std::uint64_t declared = 0;
        std::uint64_t compressed = 0;
    };
    /// The sizes of every file entry (links and folders left out), in the archive's order.
    std::vector<FileSizes> fileSizes() const;
    /// The sizes of the file at `relative` (links followed inside the archive); none when the
    /// archive has no such file.
    std::optional<FileSizes> fileSizes(const std::filesystem::path& relative) const;
    /// Writes the file at `relative` as a new regular file `target` (its folder must exist) and
    /// returns true; false when the archive has no such file. Refuses (ZipArchiveError) a link
    /// that leaves the archive and an entry over `maximumSize` bytes.
    bool extractFile(const std::filesystem::path& relative, const std::filesystem::path& target,
                     std::uint64_t maximumSize) const;

    /// The archive's table of entries, shared with the whole unpack.
    struct Index;
    const Index& index() const { return *index_; }

private:
    std::unique_ptr<Index> index_;
};

} // namespace ZipArchive
} // namespace tarvo
