#pragma once

// The ZIP writer and reader under the release pipeline's packaging, over libzip. Unix modes
// travel in the entries' external attributes and symbolic links are stored as links (their
// target as the entry's data), so a bundle's framework links and executable bits survive.

#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// A failure of the ZIP writer or reader; what() says what went wrong.
class ZipArchiveError : public Error {
public:
    using Error::Error;
};

namespace ZipArchive {

/// Zips the folder `source` into the new file `archive` (which must not exist), deflated at
/// level 6, every entry under "<source's name>/".
void zipFolderKeepingParent(const std::filesystem::path& source, const std::filesystem::path& archive);

/// Unzips `archive` into the existing folder `destination`, checking every entry's CRC-32.
/// Refuses (ZipArchiveError) entries with an absolute path or a ".." component and symbolic
/// links that resolve outside `destination`; what was written up to then stays for the
/// caller to remove.
void unzip(const std::filesystem::path& archive, const std::filesystem::path& destination);

} // namespace ZipArchive
} // namespace tarvo
