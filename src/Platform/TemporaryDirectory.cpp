#include "Platform/TemporaryDirectory.hpp"

#include "Platform/Uuid.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvo {

namespace {

struct State {
    std::mutex mutex;
    std::optional<std::filesystem::path> folder;
    std::set<std::filesystem::path> handedOut;
    pid_t owner = 0;
    bool exitHandlerInstalled = false;
};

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
}

void removeOnExit() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    removeUnlocked(s);
}

} // namespace

std::filesystem::path TemporaryDirectory::path() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.folder && s.owner == ::getpid())
        return *s.folder;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarvo-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("Cannot create the temporary folder", pattern, errno);
    // mkdtemp makes it 0700; the path is made absolute so that a change of the working folder
    // cannot move it.
    s.folder = std::filesystem::absolute(pattern);
    s.owner = ::getpid();
    s.handedOut.clear();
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
}

void TemporaryDirectory::removeNow() { removeOnExit(); }

TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(TemporaryDirectory::createFolder(prefix + Uuid::random().toString())) {}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace tarvo
