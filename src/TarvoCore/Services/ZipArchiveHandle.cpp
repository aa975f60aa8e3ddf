/*
 * Opens a libzip archive into an owning handle, turning libzip's integer error code into a thrown
 * message.
 */
#include "TarvoCore/Services/ZipArchiveHandle.hpp"

#include "TarvoCore/Services/ZipArchive.hpp"

#include <fmt/format.h>

namespace tarvo::ZipArchive {

ArchiveHandle openArchive(const std::filesystem::path& archive, int flags, const char* purpose) {
    int error = 0;
    ArchiveHandle handle(zip_open(archive.c_str(), flags, &error));
    if (!handle) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        // Copied into a std::string because zip_error_fini releases the text that
        // zip_error_strerror points to.
        const std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw ZipArchiveError(
            fmt::format("The ZIP archive {} could not be {}: {}", archive.string(), purpose, text));
    }
    return handle;
}

} // namespace tarvo::ZipArchive
