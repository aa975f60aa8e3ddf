#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tarvo {

/// A folder of mode 0700 in the process's temporary directory, named `prefix` followed by a
/// fresh upper-case UUID, that holds a secret key file for one tool run. The folder goes, with
/// everything in it, when the object goes; a failed removal is ignored.
class PrivateKeyFolder {
public:
    /// Creates the folder; the file system's error (std::filesystem::filesystem_error) otherwise.
    /// `prefix` is one of TemporaryDirectory::secretFolderPrefixes (std::invalid_argument else).
    explicit PrivateKeyFolder(std::string_view prefix);
    ~PrivateKeyFolder();
    PrivateKeyFolder(const PrivateKeyFolder&) = delete;
    PrivateKeyFolder& operator=(const PrivateKeyFolder&) = delete;

    /// Creates `fileName` in the folder with mode 0600 (never over an existing file or link)
    /// holding `bytes`, and returns its path. `fileName` must be a plain name. Throws the file
    /// system's error when the file cannot be written; nothing of it is left then.
    std::filesystem::path writeKey(const std::string& fileName, std::span<const std::uint8_t> bytes) const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace tarvo
