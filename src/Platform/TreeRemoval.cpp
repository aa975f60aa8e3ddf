#include "Platform/TreeRemoval.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo {

namespace {

constexpr unsigned renameNoReplace = 1; // RENAME_NOREPLACE of renameat2

TreeRemoval::Deadline now() noexcept {
    timespec time{};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<TreeRemoval::Deadline>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool isDot(const char* name) noexcept { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

/// The folder's entries, a buffer at a time, with the system call a signal handler may make.
class Listing {
public:
    explicit Listing(int folder) noexcept : folder_(folder) { ::lseek(folder, 0, SEEK_SET); }
    /// The next entry's name other than "." and "..", or nullptr at the end (or on an error).
    const char* next() noexcept {
        for (;;) {
            if (offset_ >= count_) {
                do
                    count_ = ::syscall(SYS_getdents64, folder_, buffer_, sizeof buffer_);
                while (count_ < 0 && errno == EINTR);
                offset_ = 0;
                if (count_ <= 0)
                    return nullptr;
            }
            const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + offset_);
            offset_ += entry->d_reclen;
            if (!isDot(entry->d_name))
                return entry->d_name;
        }
    }

private:
    int folder_;
    long count_ = 0;
    long offset_ = 0;
    alignas(dirent64) char buffer_[2048];
};

/// Writes `prefix` and `number` in decimal into `out` (at least 32 bytes).
void numberedName(char* out, const char* prefix, unsigned long number) noexcept {
    char digits[24];
    int length = 0;
    do
        digits[length++] = static_cast<char>('0' + number % 10);
    while ((number /= 10) != 0 && length < 23);
    std::size_t used = std::strlen(prefix);
    std::memcpy(out, prefix, used);
    while (length > 0)
        out[used++] = digits[--length];
    out[used] = '\0';
}

/// Moves the folder `name` of `from` up into `top` under a fresh name: the walk never descends.
bool moveUp(int from, const char* name, int top) noexcept {
    static std::atomic<unsigned long> counter{0};
    char fresh[40];
    for (int attempt = 0; attempt < 64; ++attempt) {
        numberedName(fresh, ".removing-", static_cast<unsigned long>(::getpid()) * 1000000 + counter++);
        if (::syscall(SYS_renameat2, from, name, top, fresh, renameNoReplace) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS) { // a file system without the flag
            struct stat taken {};
            if (::fstatat(top, fresh, &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            return ::renameat(from, name, top, fresh) == 0;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

/// Removes the file, link or empty folder `name` of `folder`. errno tells why not.
bool removeEntry(int folder, const char* name) noexcept {
    if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    return ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

/// Opens the folder `name` of `parent` (never through a link), making it the owner's to read and
/// change first where it is not: the walk removes what its own user made read-only.
int openToEmpty(int parent, const char* name) noexcept {
    int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == EACCES && ::fchmodat(parent, name, 0700, 0) == 0)
        folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder >= 0 && ::fstat(folder, &info) == 0 && (info.st_mode & 0700) != 0700)
        ::fchmod(folder, (info.st_mode & 07777) | 0700);
    return folder;
}

enum class Step { removed, progressed, stuck };

/// One step on the entry `name` of `top`: removes it, or empties it by one level (its files
/// go, its folders move up into `top`) and removes it when that left it empty.
Step removeOrFlatten(int top, const char* name) noexcept {
    if (removeEntry(top, name))
        return Step::removed;
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EACCES)
        return Step::stuck;
    const int folder = openToEmpty(top, name);
    if (folder < 0)
        return Step::stuck;
    bool progressed = false;
    Listing listing(folder);
    while (const char* child = listing.next()) {
        if (removeEntry(folder, child) ||
            ((errno == ENOTEMPTY || errno == EEXIST || errno == EACCES) && moveUp(folder, child, top)))
            progressed = true;
    }
    ::close(folder);
    if (removeEntry(top, name))
        return Step::removed;
    return progressed ? Step::progressed : Step::stuck;
}

} // namespace

TreeRemoval::Deadline TreeRemoval::in(std::int64_t milliseconds) noexcept {
    return now() + milliseconds * 1000000;
}

TreeRemoval::Outcome TreeRemoval::removeEntries(int top, Keep keep, const void* context,
                                                Deadline deadline) noexcept {
    Outcome outcome;
    // Every pass removes or moves up something, or the walk ends: each entry removed lessens the
    // count, and each move the depth, of what is left, so passes cannot go on for ever.
    for (bool progressed = true; progressed;) {
        progressed = false;
        outcome = {};
        Listing listing(top);
        while (const char* name = listing.next()) {
            ++outcome.left;
            if (keep && keep(name, context)) {
                ++outcome.kept;
                continue;
            }
            if (deadline != 0 && now() >= deadline) {
                outcome.timedOut = true;
                return outcome;
            }
            const Step step = removeOrFlatten(top, name);
            if (step == Step::removed)
                --outcome.left;
            progressed = progressed || step != Step::stuck;
        }
    }
    return outcome;
}

bool TreeRemoval::removeTree(const std::filesystem::path& path, Deadline deadline) noexcept {
    if (removeEntry(AT_FDCWD, path.c_str()))
        return true;
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EACCES)
        return false;
    const int folder = openToEmpty(AT_FDCWD, path.c_str());
    if (folder < 0)
        return false;
    removeEntries(folder, nullptr, nullptr, deadline);
    ::close(folder);
    return removeEntry(AT_FDCWD, path.c_str());
}

} // namespace tarvo
