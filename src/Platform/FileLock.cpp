#include "Platform/FileLock.hpp"

#include "Platform/InterruptCleanup.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvo {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

} // namespace

FileLock::FileLock(const std::filesystem::path& lockFile, const WaitNotice& notice,
                   std::optional<std::chrono::milliseconds> limit)
    : path_(lockFile) {
    // Asked again and again rather than waited for in one call: the wait is told after a while,
    // and a signal's request to end is seen whichever thread the signal reached.
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    // A wait that was told is told to end however it ends: taken, given up, failed or interrupted.
    struct EndOfWait {
        const WaitNotice& notice;
        const bool& told;
        ~EndOfWait() {
            if (told)
                try {
                    notice(false);
                } catch (...) {
                    // Only a notice: the lock's outcome stands.
                }
        }
    } endOfWait{notice, told};
    for (;;) {
        fd_ = FileDescriptor(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_)
            fail("Cannot open the lock file", lockFile, errno);
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                fail("Cannot lock the file", lockFile, errno);
            interruptCleanup::throwIfInterrupted();
            const auto waited = std::chrono::steady_clock::now() - start;
            if (!told && notice && waited >= noticeAfter) {
                told = true;
                notice(true);
            }
            if (limit && waited >= *limit) {
                fd_ = FileDescriptor();
                fail("Gave up waiting for the lock", lockFile, ETIMEDOUT);
            }
            ::usleep(20'000);
            interruptCleanup::throwIfInterrupted();
        }
        // The holder before removes the file as it lets go: a file locked after that is no
        // longer the one at the name, which the next taker makes anew.
        struct stat held {
        }, named{};
        if (::fstat(fd_.get(), &held) == 0 && ::lstat(lockFile.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            break;
    }
}

FileLock::~FileLock() {
    // Removed while still held, so that no lock file stays behind once nobody uses it.
    if (fd_)
        ::unlink(path_.c_str());
}

std::filesystem::path FileLock::runtimeFolder() {
    // A runtime folder that is gone, is no folder or cannot take our files counts as none: the
    // lock then lives where every other run without one finds it.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && ::access(runtime, W_OK | X_OK) == 0)
            return runtime;
    }
    const std::filesystem::path folder =
        std::filesystem::path("/tmp") / ("tarvo-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail("Cannot create the folder for lock files", folder, errno);
    // A shared folder: another user could have made it first, to watch or hold our locks.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        fail("Cannot read the folder for lock files", folder, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        fail("The folder for lock files is not this user's own", folder, EPERM);
    return folder;
}

} // namespace tarvo
