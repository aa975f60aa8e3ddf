#include "Platform/TemporaryDirectory.hpp"

#include "Platform/RunFolder.hpp"
#include "Platform/TreeRemoval.hpp"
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

using namespace runFolder;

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

/// The first components (inside the folder) of the handed-out items, for TreeRemoval.
struct KeptNames {
    const char* names; // NUL-terminated names, ended by an empty one
    bool keep(const char* name) const noexcept {
        if (isBookkeeping(name))
            return true;
        for (const char* item = names; *item; item += std::strlen(item) + 1)
            if (std::strcmp(item, name) == 0)
                return true;
        return false;
    }
    static bool keepIn(const char* name, const void* context) noexcept {
        return static_cast<const KeptNames*>(context)->keep(name);
    }
};

void removeUnlocked(State& s) {
    if (!s.folder || s.owner != ::getpid())
        return;
    std::string names;
    for (const auto& item : s.handedOut) {
        const auto relative = item.lexically_relative(*s.folder);
        if (!relative.empty() && *relative.begin() != "..")
            names += relative.begin()->string() + '\0';
    }
    const KeptNames kept{names.c_str()};
    bool handedOut = false, recorded = false;
    if (const int folder = ::open(s.folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        folder >= 0) {
        TreeRemoval::removeEntries(folder, KeptNames::keepIn, &kept);
        for (const auto& name : entryNames(folder)) {
            // A record still here names something its work could not undo: a later run does.
            recorded = recorded || isRecordName(name);
            handedOut = handedOut || (!isBookkeeping(name.c_str()) && kept.keep(name.c_str()));
        }
        ::close(folder);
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

void removeOnExit() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    removeUnlocked(s);
}

} // namespace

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
    TreeRemoval::removeTree(target);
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
    // The user is waiting for the program to end: what is not gone by then stays for a later run.
    const KeptNames keep{kept};
    const int left = TreeRemoval::removeEntries(folder, KeptNames::keepIn, &keep, TreeRemoval::in(2000)).left;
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

TemporaryFolder::~TemporaryFolder() { TreeRemoval::removeTree(path_); }

} // namespace tarvo
