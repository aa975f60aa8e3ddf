#include "Platform/TemporaryDirectory.hpp"

#include "Platform/Uuid.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <string>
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
    pid_t removedForGoodIn = 0; // the process whose folder went for good
    bool exitHandlerInstalled = false;
};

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
    for (const auto& entry : entries) {
        bool kept = false;
        for (const auto& item : s.handedOut) {
            auto [end, unused] = std::mismatch(entry.begin(), entry.end(), item.begin(), item.end());
            kept = kept || end == entry.end();
        }
        if (!kept)
            std::filesystem::remove_all(entry, ignored);
    }
    ::rmdir(s.folder->c_str()); // stays when something in it was handed out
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

/// Removes every entry of the open `folder` except those named in `kept` (NUL-terminated names,
/// ended by an empty one), with system calls that a signal handler may make.
void removeEntriesAfterSignal(int folder, const char* kept, int depth) {
    alignas(dirent64) char buffer[2048];
    // Removing entries while reading the folder may skip some: read again until a pass removes
    // nothing more.
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(folder, 0, SEEK_SET);
        for (long count; (count = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer)) > 0;) {
            for (long offset = 0; offset < count;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
                offset += entry->d_reclen;
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                bool keep = false;
                for (const char* item = kept; *item && !keep; item += std::strlen(item) + 1)
                    keep = std::strcmp(item, entry->d_name) == 0;
                if (keep)
                    continue;
                removeTreeAfterSignal(folder, entry->d_name, depth);
                removed = true;
            }
        }
    }
}

/// Removes `name` in the folder `parent` and everything below it, as the function above.
void removeTreeAfterSignal(int parent, const char* name, int depth) {
    if (::unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 128)
        return;
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    removeEntriesAfterSignal(folder, "", depth + 1);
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

/// The start time of the process `pid` (clock ticks after boot, field 22 of /proc/<pid>/stat):
/// with the id it names one process, whichever later takes the same id.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    buffer[got] = '\0';
    // "pid (command) state ppid ...": the command may hold spaces and parentheses.
    const char* field = std::strrchr(buffer, ')');
    for (int number = 2; field && number < 22; ++number)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long start = std::strtoull(field + 1, &end, 10);
    if (end == field + 1)
        return std::nullopt;
    return start;
}

/// The process id and start time in a temporary folder's name "tarvo-<pid>-<start>-XXXXXX".
std::optional<std::pair<pid_t, unsigned long long>> ownerInName(const std::string& name) {
    static constexpr std::string_view prefix = "tarvo-";
    if (!name.starts_with(prefix))
        return std::nullopt;
    std::size_t at = prefix.size();
    auto number = [&](unsigned long long limit) -> std::optional<unsigned long long> {
        const std::size_t end = name.find('-', at);
        if (end == std::string::npos || end == at || end - at > 20 ||
            name.find_first_not_of("0123456789", at) != end)
            return std::nullopt;
        const unsigned long long value = std::strtoull(name.c_str() + at, nullptr, 10);
        at = end + 1;
        return value <= limit ? std::optional(value) : std::nullopt;
    };
    const auto pid = number(std::numeric_limits<pid_t>::max());
    const auto start = pid ? number(std::numeric_limits<unsigned long long>::max()) : std::nullopt;
    if (!pid || *pid == 0 || !start || name.size() - at != 6 ||
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", at) !=
            std::string::npos)
        return std::nullopt;
    return std::pair{static_cast<pid_t>(*pid), *start};
}

/// Whether the process that named its folder so is gone. A process that cannot be looked at
/// counts as running: only a folder whose process is surely gone is touched.
bool hasEnded(pid_t pid, unsigned long long start) {
    if (const auto running = startTimeOf(pid))
        return *running != start; // the id was taken again by another process
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool isSecretFolderName(const char* name) {
    const std::string_view text(name);
    for (const std::string_view prefix : TemporaryDirectory::secretFolderPrefixes)
        if (text.starts_with(prefix) && text.size() == prefix.size() + 36 &&
            text.find_first_not_of("0123456789ABCDEF-", prefix.size()) == std::string_view::npos)
            return true;
    return false;
}

/// Removes the secret folders in the open temporary folder `folder` of an ended process; a link
/// of such a name goes itself, never what it points to.
void removeSecretFolders(int folder) {
    std::vector<std::string> secrets;
    DIR* listing = ::fdopendir(::dup(folder));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        struct stat info {};
        if (isSecretFolderName(entry->d_name) &&
            ::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)))
            secrets.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const auto& name : secrets)
        removeTreeAfterSignal(folder, name.c_str(), 0);
}

} // namespace

void TemporaryDirectory::removeSecretsOfEndedProcesses() { removeSecretsOfEndedProcesses(baseFolder()); }

void TemporaryDirectory::removeSecretsOfEndedProcesses(const std::filesystem::path& base) {
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return;
    std::vector<std::string> ended;
    if (DIR* listing = ::fdopendir(::dup(baseFd))) {
        while (const dirent* entry = ::readdir(listing)) {
            const auto owner = ownerInName(entry->d_name);
            struct stat info {};
            if (owner && ::fstatat(baseFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && hasEnded(owner->first, owner->second))
                ended.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    for (const auto& name : ended) {
        const int folder = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (folder < 0)
            continue;
        // What was opened is still the user's own folder, whatever happened since it was listed.
        if (::fstat(folder, &info) == 0 && info.st_uid == ::geteuid()) {
            removeSecretFolders(folder);
            ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR); // stays when anything else is in it
        }
        ::close(folder);
    }
    ::close(baseFd);
}

std::filesystem::path TemporaryDirectory::path() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.folder && s.owner == ::getpid())
        return *s.folder;
    if (s.removedForGoodIn == ::getpid())
        fail("The temporary folder is gone: the process is ending", "", ECANCELED);
    // Without its start time a folder could not be told from a later process's that took the
    // same id: then the name carries neither, and no later run touches it.
    const auto start = startTimeOf(::getpid());
    std::string pattern = baseFolder().string() + (start ? "/tarvo-" + std::to_string(::getpid()) + "-" +
                                                               std::to_string(*start) + "-XXXXXX"
                                                         : std::string("/tarvo-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("Cannot create the temporary folder", pattern, errno);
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
    removeEntriesAfterSignal(folder, kept, 0);
    ::close(folder);
    ::rmdir(path); // stays when something in it was handed out
}

TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(TemporaryDirectory::createFolder(prefix + Uuid::random().toString())) {}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace tarvo
