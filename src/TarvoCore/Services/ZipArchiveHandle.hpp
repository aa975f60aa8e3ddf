#pragma once

// The open libzip archive shared by the ZIP writer and reader.

#include <zip.h>

#include <filesystem>
#include <memory>

namespace tarvo::ZipArchive {

struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
/// Dropped without writing anything unless it is released and closed first.
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDiscard>;

/// zip_open with libzip's flags; throws ZipArchiveError naming the archive and `purpose`
/// ("created", "opened") with libzip's reason.
ArchiveHandle openArchive(const std::filesystem::path& archive, int flags, const char* purpose);

} // namespace tarvo::ZipArchive
