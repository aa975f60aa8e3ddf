/*
 * Recognises the names used for run folders and their bookkeeping, finds where such folders are
 * made, and locks and lists an open one. The functions keep no state and work on a folder
 * descriptor that stays the caller's to close. The lock lasts as long as the descriptor from
 * lockFolder is open, so its holder must keep it.
 */
#include "Platform/RunFolder.hpp"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::runFolder {

namespace {

/// Whether `fd` is still the file at `name` in the open folder `folder` (not removed or replaced).
bool isStillAt(int folder, const char* name, int fd) noexcept {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
           ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

} // namespace

bool isRecordName(std::string_view name) noexcept { return name.starts_with(recordPrefix); }

bool isBookkeeping(const char* name) noexcept {
    return std::strcmp(name, lockName) == 0 || std::strcmp(name, keptName) == 0 ||
           std::strcmp(name, toldName) == 0 ||
           std::strncmp(name, recordPrefix.data(), recordPrefix.size()) == 0;
}

bool isRunFolderName(std::string_view name) noexcept {
    // The prefix has 10 characters, so a match has exactly 16, such as "tarvo-run-a1B2c3".
    return name.starts_with(folderPrefix) && name.size() == folderPrefix.size() + 6 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                  folderPrefix.size()) == std::string_view::npos;
}

std::filesystem::path baseFolder() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

int lockFolder(int folder, bool exclusive) noexcept {
    const int fd = ::openat(folder, lockName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0), 0600);
    if (fd < 0)
        return -1;
    // The check must follow the lock: an earlier holder may remove the file between openat and
    // flock, and a lock on a removed file would keep nobody else out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isStillAt(folder, lockName, fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> entryNames(int folder, std::size_t limit) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so the listing gets a duplicate. Both share one
    // read position, which is why the listing is rewound first.
    const int copy = ::dup(folder);
    if (copy < 0)
        return names;
    if (DIR* listing = ::fdopendir(copy)) {
        ::rewinddir(listing);
        while (const dirent* entry = ::readdir(listing)) {
            if (names.size() >= limit)
                break;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    } else {
        ::close(copy);
    }
    return names;
}

} // namespace tarvo::runFolder
