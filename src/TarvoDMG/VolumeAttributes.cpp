/*
 * Answers questions about a volume and its items from the path and from file status calls. Only
 * the identifier lookup turns a failed call into an exception; a birth time that cannot be had
 * comes back as nothing.
 */
#include "TarvoDMG/VolumeAttributes.hpp"

#include "TarvoDMG/DMGCreationError.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace tarvo {

VolumeAttributes::Info VolumeAttributes::info(const std::filesystem::path& volume) {
    std::string name = volume.lexically_normal().filename().string();
    // A path that ends in a slash has an empty file name: "/mnt/Disk/" gets "Disk" from its
    // parent, while "/" still gives an empty name.
    if (name.empty())
        name = volume.lexically_normal().parent_path().filename().string();
    return Info{name, std::chrono::system_clock::time_point{}};
}

std::uint32_t VolumeAttributes::cnid(const std::filesystem::path& item) {
    struct stat info {};
    if (::stat(item.c_str(), &info) != 0)
        throw DMGCreationError::aliasBuildFailed("getattrlist(FILEID) on " + item.string() + ": " +
                                                 std::strerror(errno));
    return std::uint32_t(std::uint64_t(info.st_ino) & 0xFFFFFFFFu);
}

std::optional<std::chrono::system_clock::time_point>
VolumeAttributes::creationDate(const std::filesystem::path& item) {
    struct statx info {};
    // The call can succeed without a birth time, so the returned mask is tested as well.
    if (::statx(AT_FDCWD, item.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(info.stx_btime.tv_sec));
}

} // namespace tarvo
