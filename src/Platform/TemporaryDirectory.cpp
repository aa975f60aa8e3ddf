#include "Platform/TemporaryDirectory.hpp"

#include "Platform/Uuid.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvo {

namespace {

/// What removeAfterSignal() needs, kept as plain bytes that a signal handler may read: the
/// owner's process id, the folder's path, then the first component (inside the folder) of each
/// handed-out item, each text ending with a NUL and the list with an empty text. Written into
/// the buffer that is not published, then published with one atomic store, so a handler that
/// interrupts a change reads the previous, whole copy.
struct SignalCopy {
    pid_t owner = 0;
    char bytes[16384];
};
SignalCopy signalCopies[2];
std::atomic<int> publishedCopy{-1};

struct State {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    std::set<std::filesystem::path> handedOut;
    pid_t owner = 0;
    int lock = -1; // the open lock file of the folder, locked while the folder is in use
    // A folder removed but for records of what is not undone yet, still locked: it goes with
    // the last of them (see TemporaryDirectory::forget).
    std::optional<std::filesystem::path> lingering;
    int lingeringLock = -1;
    pid_t removedForGoodIn = 0; // the process whose folder went for good
    bool exitHandlerInstalled = false;
};

// The entries of a folder that belong to the folder's bookkeeping rather than to its work: the
// lock file its owner holds, the marker of a folder whose owner kept items in it for the user,
// and the records of what its owner made outside it (see TemporaryDirectory::record).
constexpr const char* lockName = ".lock";
constexpr const char* keptName = ".kept";
constexpr std::string_view recordPrefix = ".record-";

bool isRecordName(std::string_view name) { return name.starts_with(recordPrefix); }

void publishSignalCopy(const State& s);

State& state() {
    static State* instance = new State; // outlives every static destructor that might use it
    return *instance;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

std::filesystem::path inside(const std::filesystem::path& relative) {
    if (relative.empty() || relative.is_absolute())
        fail("Not a path inside the temporary folder", relative, EINVAL);
    for (const auto& part : relative)
        if (part == "..")
            fail("Not a path inside the temporary folder", relative, EINVAL);
    return TemporaryDirectory::path() / relative;
}

void removeUnlocked(State& s) {
    if (!s.folder || s.owner != ::getpid())
        return;
    std::error_code ignored;
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(*s.folder, ignored))
        entries.push_back(entry.path());
    bool handedOut = false, recorded = false;
    for (const auto& entry : entries) {
        const std::string name = entry.filename().string();
        bool kept = false;
        for (const auto& item : s.handedOut) {
            auto [end, unused] = std::mismatch(entry.begin(), entry.end(), item.begin(), item.end());
            kept = kept || end == entry.end();
        }
        handedOut = handedOut || kept;
        // A record still here names something its work could not undo: a later run does.
        recorded = recorded || isRecordName(name);
        if (!kept && !isRecordName(name) && name != lockName)
            std::filesystem::remove_all(entry, ignored);
    }
    if (handedOut) {
        // The user was given paths in the folder: a later run leaves them alone.
        const int marker =
            ::open((*s.folder / keptName).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (marker >= 0)
            ::close(marker);
    } else if (!recorded) {
        // The lock file goes last, while still held: a sweep never takes a folder in use.
        ::unlink((*s.folder / lockName).c_str());
        ::rmdir(s.folder->c_str());
    }
    if (recorded && !handedOut && s.lingeringLock < 0) {
        s.lingering = s.folder;
        s.lingeringLock = s.lock;
    } else if (s.lock >= 0) {
        ::close(s.lock);
    }
    s.lock = -1;
    s.folder.reset();
    s.handedOut.clear();
    publishSignalCopy(s);
}

/// Publishes the copy for removeAfterSignal(); called with the state's lock held.
void publishSignalCopy(const State& s) {
    if (!s.folder) {
        publishedCopy.store(-1);
        return;
    }
    const int next = publishedCopy.load() == 0 ? 1 : 0;
    SignalCopy& copy = signalCopies[next];
    copy.owner = s.owner;
    std::size_t used = 0;
    auto append = [&](const std::string& text) {
        if (used + text.size() + 2 > sizeof copy.bytes)
            return false;
        std::memcpy(copy.bytes + used, text.c_str(), text.size() + 1);
        used += text.size() + 1;
        return true;
    };
    bool complete = append(s.folder->string());
    for (const auto& item : s.handedOut) {
        const auto relative = item.lexically_relative(*s.folder);
        if (!relative.empty() && *relative.begin() != "..")
            complete = complete && append(relative.begin()->string());
    }
    copy.bytes[used] = '\0';
    // Without room for every handed-out item, removing on a signal could take one of them:
    // then nothing is removed on a signal.
    publishedCopy.store(complete ? next : -1);
}

void removeTreeAfterSignal(int parent, const char* name, int depth);
int removeEntriesAfterSignal(int folder, const char* kept, int depth, bool bookkeeping);

/// Removes every entry of the open `folder` except those named in `kept` (NUL-terminated names,
/// ended by an empty one) and, with `bookkeeping`, the folder's lock, marker and records, with
/// system calls that a signal handler may make. Returns how many entries it left.
int removeEntriesAfterSignal(int folder, const char* kept, int depth, bool bookkeeping) {
    alignas(dirent64) char buffer[2048];
    int left = 0;
    // Removing entries while reading the folder may skip some: read again until a pass removes
    // nothing more.
    for (bool removed = true; removed;) {
        removed = false;
        left = 0;
        ::lseek(folder, 0, SEEK_SET);
        for (long count; (count = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0;) {
            for (long offset = 0; offset < count;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                bool keep =
                    bookkeeping &&
                    (std::strcmp(entry->d_name, lockName) == 0 || std::strcmp(entry->d_name, keptName) == 0 ||
                     std::strncmp(entry->d_name, recordPrefix.data(), recordPrefix.size()) == 0);
                for (const char* item = kept; *item && !keep; item += std::strlen(item) + 1)
                    keep = std::strcmp(item, entry->d_name) == 0;
                if (keep) {
                    ++left;
                    continue;
                }
                removeTreeAfterSignal(folder, entry->d_name, depth);
                removed = true;
            }
        }
    }
    return left;
}

/// Removes `name` in the folder `parent` and everything below it, as the function above.
void removeTreeAfterSignal(int parent, const char* name, int depth) {
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 128)
        return;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    removeEntriesAfterSignal(folder, "", depth + 1, false);
    ::close(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

void removeOnExit() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    removeUnlocked(s);
}

std::filesystem::path baseFolder() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

/// The names this process and later ones give their folders: "tarvo-run-" and six characters.
constexpr std::string_view folderPrefix = "tarvo-run-";

bool isRunFolderName(std::string_view name) {
    return name.starts_with(folderPrefix) && name.size() == folderPrefix.size() + 6 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                  folderPrefix.size()) == std::string_view::npos;
}

/// Whether `fd` is still the file at `name` in the open folder `folder` (not removed or replaced).
bool isStillAt(int folder, const char* name, int fd) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 &&
           ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

/// Opens the lock file of the open run folder `folder` and locks it without waiting: the lock
/// file's descriptor, or -1 when another process holds the lock or the file went meanwhile.
/// `create` makes the lock file when missing; `exclusive` only when missing (a new folder's own).
int lockFolder(int folder, bool exclusive) {
    const int fd = ::openat(folder, lockName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : 0), 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isStillAt(folder, lockName, fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// The text of the record `name` in the open folder, at most 64 KiB.
std::optional<std::string> readRecord(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > 65536) {
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::vector<std::string> entryNames(int folder) {
    std::vector<std::string> names;
    if (DIR* listing = ::fdopendir(::dup(folder))) {
        while (const dirent* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(listing);
    }
    return names;
}

/// A file outside the folder that the run made and a later run removes: the record's text is
/// its path. Only the name goes, never what a link there points to.
bool removeRecordedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return !S_ISDIR(info.st_mode) && ::unlink(path.c_str()) == 0;
}

/// Sweeps the run folder `name` in the open folder `base` when its owner has ended: hands each
/// record to its handler, then removes everything but the records no handler settled; a folder
/// whose owner kept items for the user keeps them, and goes once nothing else is in it.
void sweepFolder(int base, const std::string& name, const TemporaryDirectory::LeftoverHandlers& handlers) {
    const int folder = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    struct stat info {};
    // What was opened is still the user's own folder, whatever happened since it was listed. A
    // folder still without its lock file is made one by this sweep, which takes it from the
    // run that is making it: that run sees its lock file exist and makes another folder.
    const int lock =
        ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() ? lockFolder(folder, false) : -1;
    if (lock < 0) {
        ::close(folder);
        return;
    }
    bool unsettled = false;
    for (const auto& entry : entryNames(folder)) {
        if (!isRecordName(entry))
            continue;
        const std::string_view rest = std::string_view(entry).substr(recordPrefix.size());
        const std::string kind(rest.substr(0, rest.find('-')));
        const auto text = readRecord(folder, entry.c_str());
        const auto handler = handlers.find(kind);
        bool settled = false;
        try {
            settled = text && (kind == "file" ? removeRecordedFile(*text)
                                              : handler != handlers.end() && handler->second(*text));
        } catch (...) {
        }
        if (settled)
            ::unlinkat(folder, entry.c_str(), 0);
        unsettled = unsettled || !settled;
    }
    if (::faccessat(folder, keptName, F_OK, AT_SYMLINK_NOFOLLOW) != 0)
        removeEntriesAfterSignal(folder, "", 0, true);
    const auto left = entryNames(folder);
    if (!unsettled && std::all_of(left.begin(), left.end(), [](const std::string& entry) {
            return entry == lockName || entry == keptName;
        })) {
        ::unlinkat(folder, keptName, 0);
        ::unlinkat(folder, lockName, 0);
        ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
    }
    ::close(lock);
    ::close(folder);
}
} // namespace

void TemporaryDirectory::removeFoldersOfEndedRuns(const LeftoverHandlers& handlers) {
    removeFoldersOfEndedRuns(baseFolder(), handlers);
}

void TemporaryDirectory::removeFoldersOfEndedRuns(const std::filesystem::path& base,
                                                  const LeftoverHandlers& handlers) {
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return;
    for (const auto& name : entryNames(baseFd)) {
        struct stat info {};
        if (isRunFolderName(name) && ::fstatat(baseFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            sweepFolder(baseFd, name, handlers);
    }
    ::close(baseFd);
}

std::filesystem::path TemporaryDirectory::record(std::string_view kind, std::string_view text) {
    if (kind.empty() || kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos)
        fail("Not a kind of record", std::string(kind), EINVAL);
    return createPrivateFile(std::string(recordPrefix) + std::string(kind) + "-" + Uuid::random().toString(),
                             text);
}

void TemporaryDirectory::forget(const std::filesystem::path& record) {
    if (record.empty())
        return;
    ::unlink(record.c_str());
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.lingering || record.parent_path() != *s.lingering || s.owner != ::getpid())
        return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(*s.lingering, ignored))
        if (entry.path().filename() != lockName)
            return;
    ::unlink((*s.lingering / lockName).c_str());
    ::rmdir(s.lingering->c_str());
    ::close(s.lingeringLock);
    s.lingeringLock = -1;
    s.lingering.reset();
}

std::filesystem::path TemporaryDirectory::path() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.folder && s.owner == ::getpid())
        return *s.folder;
    if (s.removedForGoodIn == ::getpid())
        fail("The temporary folder is gone: the process is ending", "", ECANCELED);
    if (s.lock >= 0)
        ::close(s.lock); // a forked child's copy of its parent's: the parent's lock stays
    s.lock = -1;
    std::string pattern;
    for (int attempt = 0; s.lock < 0; ++attempt) {
        pattern = (baseFolder() / folderPrefix).string() + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("Cannot create the temporary folder", pattern, errno);
        // The lock proves to later runs that the folder's owner still runs. A sweep that finds
        // the new folder before its lock file takes it (and removes it): then a new one is made.
        const int folder = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            s.lock = lockFolder(folder, true);
            ::close(folder);
        }
        if (s.lock < 0 && attempt >= 100)
            fail("Cannot lock the temporary folder", pattern, EAGAIN);
    }
    // mkdtemp makes it 0700; the path is made absolute so that a change of the working folder
    // cannot move it.
    s.folder = std::filesystem::absolute(pattern);
    s.owner = ::getpid();
    s.handedOut.clear();
    publishSignalCopy(s);
    if (!s.exitHandlerInstalled) {
        std::atexit(removeOnExit);
        s.exitHandlerInstalled = true;
    }
    return *s.folder;
}

std::filesystem::path TemporaryDirectory::createFolder(const std::filesystem::path& relative) {
    std::filesystem::path folder = inside(relative);
    if (::mkdir(folder.c_str(), 0700) != 0)
        fail("Cannot create folder", folder, errno);
    // The umask may have taken bits away, never added any; make the mode exact all the same.
    ::chmod(folder.c_str(), 0700);
    return folder;
}

std::filesystem::path TemporaryDirectory::createPrivateFile(const std::filesystem::path& relative,
                                                            std::string_view contents) {
    std::filesystem::path file = inside(relative);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("Cannot create file", file, errno);
    int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
    for (std::size_t written = 0; error == 0 && written < contents.size();) {
        ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(file.c_str());
        fail("Cannot write file", file, error);
    }
    return file;
}

void TemporaryDirectory::handOut(const std::filesystem::path& item) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.handedOut.insert(std::filesystem::absolute(item).lexically_normal());
    publishSignalCopy(s);
}

void TemporaryDirectory::reclaim(const std::filesystem::path& item) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::filesystem::path target = std::filesystem::absolute(item).lexically_normal();
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
    std::erase_if(s.handedOut, [&](const std::filesystem::path& handed) {
        auto [end, unused] = std::mismatch(target.begin(), target.end(), handed.begin(), handed.end());
        return end == target.end();
    });
    if (s.folder && s.owner == ::getpid()) {
        const std::filesystem::path parent = target.parent_path();
        if (parent != *s.folder && parent.parent_path() == *s.folder && ::rmdir(parent.c_str()) == 0)
            s.handedOut.erase(parent);
    }
    publishSignalCopy(s);
}

void TemporaryDirectory::removeNow() { removeOnExit(); }

void TemporaryDirectory::removeForGood() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.removedForGoodIn = ::getpid();
    s.handedOut.clear();
    removeUnlocked(s);
}

void TemporaryDirectory::removeAfterSignal() noexcept {
    const int published = publishedCopy.load();
    if (published < 0)
        return;
    const SignalCopy& copy = signalCopies[published];
    if (copy.owner != ::getpid())
        return;
    const char* path = copy.bytes;
    const char* kept = path + std::strlen(path) + 1;
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    const int left = removeEntriesAfterSignal(folder, kept, 0, true);
    if (*kept != '\0') {
        const int marker = ::openat(folder, keptName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (marker >= 0)
            ::close(marker);
    } else if (left <= 1 && ::unlinkat(folder, lockName, 0) == 0) {
        ::rmdir(path); // nothing but its lock was left; anything else keeps it for a later run
    }
    ::close(folder);
}

std::string boundedFileName(std::string_view prefix, std::string_view visible, std::string_view rest) {
    constexpr std::size_t longestName = 255; // NAME_MAX of the file systems in use
    const std::size_t fixed = prefix.size() + rest.size();
    std::size_t keep = fixed >= longestName ? 0 : std::min(visible.size(), longestName - fixed);
    // Never half a UTF-8 sequence: back up over continuation bytes to the start of a character.
    if (keep < visible.size())
        while (keep > 0 && (static_cast<unsigned char>(visible[keep]) & 0xC0) == 0x80)
            --keep;
    return std::string(prefix) + std::string(visible.substr(0, keep)) + std::string(rest);
}

TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(TemporaryDirectory::createFolder(prefix + Uuid::random().toString())) {}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace tarvo
