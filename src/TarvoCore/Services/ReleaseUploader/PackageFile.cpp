/*
 * Turns a package's file URL into a local path and measures the file at such a path, keeping no
 * state.
 */
#include "TarvoCore/Services/ReleaseUploader/PackageFile.hpp"

#include "Platform/Error.hpp"

namespace tarvo {

std::filesystem::path packageFilePath(const Url& fileURL) {
    auto path = fileURL.filePath();
    if (!path)
        throw Error("The package is not a local file: " + fileURL.text());
    return *path;
}

std::int64_t packageFileSize(const std::filesystem::path& file) {
    // The library returns an unsigned count, hence the cast.
    return static_cast<std::int64_t>(std::filesystem::file_size(file));
}

} // namespace tarvo
