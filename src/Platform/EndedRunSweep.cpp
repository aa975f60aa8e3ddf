#include "Platform/EndedRunSweep.hpp"

#include "Platform/RunFolder.hpp"
#include "Platform/ShellQuote.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {

using namespace runFolder;

/// How long a program's start may spend on the folders of ended runs.
constexpr std::int64_t startBudgetMilliseconds = 250;

/// The text of the record `name` in the open folder, at most 64 KiB; never a FIFO or device.
std::optional<std::string> readRecord(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    char buffer[4096];
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    for (ssize_t got; whole && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        whole = got > 0 && text.size() + static_cast<std::size_t>(got) <= 65536;
        if (whole)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return whole ? std::optional(text) : std::nullopt;
}

/// A file outside the folder that the run made and a later run removes: the record's text is
/// its path. Only the name goes, never what a link there points to.
bool removeRecordedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return !S_ISDIR(info.st_mode) && ::unlink(path.c_str()) == 0;
}

bool keepBookkeeping(const char* name, const void*) noexcept { return isBookkeeping(name); }

bool pastDeadline(TreeRemoval::Deadline deadline) { return deadline != 0 && TreeRemoval::in(0) >= deadline; }

/// Sweeps the run folder `name` in the open folder `base` when its owner has ended: hands each
/// record to its handler, then removes everything but the records no handler settled; a folder
/// whose owner kept items for the user keeps them, and goes once nothing else is in it.
void sweepFolder(const std::filesystem::path& basePath, int base, const std::string& name,
                 const EndedRunSweep::Handlers& handlers, TreeRemoval::Deadline deadline,
                 EndedRunSweep::Report& report) {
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
        if (pastDeadline(deadline)) {
            report.timedOut = unsettled = true;
            break;
        }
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
    const bool kept = ::faccessat(folder, keptName, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    TreeRemoval::Outcome outcome;
    if (!kept) {
        outcome = TreeRemoval::removeEntries(folder, keepBookkeeping, nullptr, deadline);
        report.timedOut = report.timedOut || outcome.timedOut;
        // What cannot go is told by the first sweep that finds it so, and only by that one.
        if (outcome.left > outcome.kept && !outcome.timedOut) {
            const int told =
                ::openat(folder, toldName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (told >= 0) {
                ::close(told);
                report.unremovable.push_back(basePath / name);
            }
        }
    }
    if (!unsettled && (kept || outcome.complete())) {
        bool onlyMarkers = true;
        for (const auto& entry : entryNames(folder, 64))
            onlyMarkers = onlyMarkers && isBookkeeping(entry.c_str()) && !isRecordName(entry);
        if (onlyMarkers) {
            ::unlinkat(folder, keptName, 0);
            ::unlinkat(folder, toldName, 0);
            ::unlinkat(folder, lockName, 0);
            ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
        }
    }
    ::close(lock);
    ::close(folder);
}

} // namespace

EndedRunSweep::Report EndedRunSweep::sweep(const Handlers& handlers, TreeRemoval::Deadline deadline) {
    return sweep(baseFolder(), handlers, deadline);
}

EndedRunSweep::Report EndedRunSweep::sweep(const std::filesystem::path& base, const Handlers& handlers,
                                           TreeRemoval::Deadline deadline) {
    Report report;
    const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return report;
    for (const auto& name : entryNames(baseFd)) {
        struct stat info {};
        if (!isRunFolderName(name))
            continue;
        if (pastDeadline(deadline)) {
            report.timedOut = true;
            break;
        }
        if (::fstatat(baseFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            sweepFolder(base, baseFd, name, handlers, deadline, report);
        }
    }
    ::close(baseFd);
    return report;
}

void EndedRunSweep::atStart() noexcept {
    try {
        for (const auto& folder : sweep({}, TreeRemoval::in(startBudgetMilliseconds)).unremovable) {
            const std::string line = unremovableNotice(folder) + "\n";
            for (std::size_t written = 0; written < line.size();) {
                const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                written += static_cast<std::size_t>(n);
            }
        }
    } catch (...) {
    }
}

std::string EndedRunSweep::unremovableNotice(const std::filesystem::path& folder) {
    return "What an ended run left in " + folder.string() +
           " cannot be removed (in use, or not this user's to remove). Remove it with: rm -rf " +
           shellQuoted(folder.string());
}

} // namespace tarvo
