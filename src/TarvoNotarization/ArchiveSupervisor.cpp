/*
 * Runs one xcodebuild and decides while it works whether it has hung. The launcher calls back into
 * a Supervision object: arriving lines refresh the time of the last output and may record the
 * success report, and a periodic check compares those times with the limits and stops the run.
 * Once the launcher returns, the collected lines, the termination and any kill reason are put
 * together as the result. Because the callbacks share one loop, the state they have in common
 * needs no lock. The archive helpers at the end supply the evidence that a quiet run has finished
 * its work.
 */
#include "TarvoNotarization/ArchiveSupervisor.hpp"

#include "Platform/DeveloperTools.hpp"
#include "TarvoNotarization/ArchiveExportError.hpp"
#include "TarvoNotarization/ArchiveExporter.hpp"
#include "TarvoNotarization/NotarizeLog.hpp"

#include <limits>
#include <sys/stat.h>
#include <system_error>

namespace tarvo {

namespace {

using Clock = MonotonicClock;
using Stream = ProcessError::Stream;

// The smallest value loses every std::max against a real time, so an entry that cannot be examined
// leaves the newest modification as it was.
constexpr std::int64_t distantPast = std::numeric_limits<std::int64_t>::min();

// lstat takes the time of a symbolic link itself, not of its target. Seconds and nanoseconds
// become one number: 2 s and 5 ns give 2,000,000,005.
std::int64_t modificationOf(const std::filesystem::path& entry) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0)
        return distantPast;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

/// The watch over one run. Everything happens on the launcher's one loop: the line handlers
/// play the two output readers, the tick plays the monitor.
class Supervision {
public:
    // The path and the line handler are kept by reference and must outlive this object. Starting
    // the output clock here lets the stall time-out catch a tool that never prints at all.
    Supervision(const std::filesystem::path& archivePath, Clock::duration stallTimeout,
                Clock::duration idleGrace, const ArchiveSupervisor::OutputLineHandler& onOutputLine,
                const ArchiveSupervisor::Timing& timing)
        : archivePath_(archivePath), stallTimeout_(stallTimeout), idleGrace_(idleGrace),
          onOutputLine_(onOutputLine), timing_(timing), lastOutput_(Clock::now()) {}

    // The handlers capture `this`, so the object must stay alive and in place until the run is
    // over.
    LineStreaming streaming() {
        LineStreaming streaming;
        streaming.onStandardOutputLine = [this](std::string_view line, RunControl&) {
            received(Stream::standardOutput, line);
        };
        streaming.onStandardErrorLine = [this](std::string_view line, RunControl&) {
            received(Stream::standardError, line);
        };
        streaming.onStreamEnded = [this](Stream stream, RunControl&) { deliver(stream); };
        streaming.onTick = [this](RunControl& control) { return check(control); };
        // Only the first wait is set here; each check returns the wait until the next one.
        streaming.firstTick = timing_.idleCheckInterval;
        return streaming;
    }

    // Call it once, after the run: it moves the lines out. Streams that did end were delivered
    // already and are skipped.
    ArchiveSupervisor::Result finish(Termination termination) {
        // Streams cut off after a kill never reached their end; their lines follow in a fixed order.
        deliver(Stream::standardOutput);
        deliver(Stream::standardError);
        return {termination, std::move(lines_), killReason_};
    }

private:
    // Holds one stream's lines back until that stream ends, so that the two are not interleaved in
    // the result.
    struct Reader {
        std::vector<std::string> lines;
        bool delivered = false;
    };

    Reader& reader(Stream stream) { return stream == Stream::standardOutput ? output_ : error_; }

    void received(Stream stream, std::string_view line) {
        std::string text(line);
        if (stream == Stream::standardOutput)
            notarizeLog().info("[xcodebuild] {}", text);
        else
            notarizeLog().error("[xcodebuild] {}", text);
        // A line on either stream counts as a sign of life and restarts both the stall and the
        // idle measurement. The success grace is not restarted by it.
        lastOutput_ = Clock::now();
        // Only the first report counts, and only on standard output.
        if (stream == Stream::standardOutput && !successReportedAt_ &&
            text.find(ArchiveSupervisor::successMarker) != std::string::npos)
            successReportedAt_ = lastOutput_;
        // Calling an empty std::function would throw, so a handler that was not given is skipped.
        if (onOutputLine_)
            onOutputLine_(text);
        reader(stream).lines.push_back(std::move(text));
    }

    // The flag makes a repeated call harmless, which finish relies on. If standard error ends
    // first with line e1 and standard output follows with o1 and o2, the result reads e1, o1, o2.
    void deliver(Stream stream) {
        Reader& ended = reader(stream);
        if (ended.delivered)
            return;
        ended.delivered = true;
        lines_.insert(lines_.end(), std::make_move_iterator(ended.lines.begin()),
                      std::make_move_iterator(ended.lines.end()));
    }

    // Success is tested first, so a run past both limits is reported as successHang and not as a
    // stall. Idling needs two looks: with an idle grace of 25 s, a longer stall time-out and the
    // default intervals, the check at about 30 s stores a snapshot and the one at 33 s kills if
    // nothing changed.
    Clock::duration check(RunControl& control) {
        const auto now = Clock::now();
        if (successReportedAt_ && now - *successReportedAt_ > timing_.successGrace)
            return kill(control, ArchiveSupervisor::KillReason::successHang);
        if (now - lastOutput_ > stallTimeout_)
            return kill(control, ArchiveSupervisor::KillReason::stall);
        if (Clock::now() - lastOutput_ > idleGrace_) {
            const auto snapshot = completedSnapshot();
            // The first test matters: without it, two absent snapshots would compare equal, and a
            // quiet build that has not produced its app yet would be killed.
            if (snapshot && snapshot == heldSnapshot_)
                return kill(control, ArchiveSupervisor::KillReason::stall);
            heldSnapshot_ = snapshot;
        } else {
            // New output makes the held snapshot worthless, so the comparison starts over with the
            // next quiet spell.
            heldSnapshot_.reset();
        }
        return heldSnapshot_ ? timing_.snapshotCheckInterval : timing_.idleCheckInterval;
    }

    /// A snapshot of the archive once it holds its app; nothing before.
    std::optional<ArchiveSupervisor::Snapshot> completedSnapshot() const {
        if (!ArchiveSupervisor::isCompleteArchive(archivePath_))
            return std::nullopt;
        return ArchiveSupervisor::archiveSnapshot(archivePath_);
    }

    Clock::duration kill(RunControl& control, ArchiveSupervisor::KillReason reason) {
        killReason_ = reason;
        control.stop();
        return Clock::duration::zero();
    }

    const std::filesystem::path& archivePath_;
    Clock::duration stallTimeout_;
    Clock::duration idleGrace_;
    const ArchiveSupervisor::OutputLineHandler& onOutputLine_;
    ArchiveSupervisor::Timing timing_;
    Clock::time_point lastOutput_;
    std::optional<Clock::time_point> successReportedAt_;
    std::optional<ArchiveSupervisor::Snapshot> heldSnapshot_;
    std::optional<ArchiveSupervisor::KillReason> killReason_;
    Reader output_;
    Reader error_;
    std::vector<std::string> lines_;
};

} // namespace

ArchiveSupervisor::Result ArchiveSupervisor::runSupervised(const std::vector<std::string>& arguments,
                                                           const std::filesystem::path& archivePath,
                                                           MonotonicClock::duration stallTimeout,
                                                           MonotonicClock::duration completedArchiveIdleGrace,
                                                           const OutputLineHandler& onOutputLine,
                                                           const Timing& timing) {
    ProcessRequest request;
    request.executable = DeveloperTools::path(DeveloperTool::xcodebuild);
    request.arguments = arguments;
    // What the user set for the build stays; the credentials this program consumed do not reach
    // the project's build scripts.
    Environment environment = Process::childEnvironment();
    // Foundation's switch for unbuffered output, so that lines arrive while xcodebuild works.
    environment["NSUnbufferedIO"] = "YES";
    request.environment = std::move(environment);

    Supervision supervision(archivePath, stallTimeout, completedArchiveIdleGrace, onOutputLine, timing);
    // The call lasts for the whole run, so the local `supervision` outlives the handlers that
    // point to it.
    const StreamedRun run = Process::stream(request, supervision.streaming());
    return supervision.finish(run.termination);
}

// An archive whose Info.plist is absent or does not name its app yet counts as incomplete, not as
// an error. A symbolic link at the app's place is enough, even a dangling one.
bool ArchiveSupervisor::isCompleteArchive(const std::filesystem::path& archive) {
    try {
        std::error_code ignored;
        return std::filesystem::exists(
            std::filesystem::symlink_status(ArchiveExporter::appURL(archive), ignored));
    } catch (const ArchiveExportError&) {
        return false;
    }
}

std::optional<ArchiveSupervisor::Snapshot>
ArchiveSupervisor::archiveSnapshot(const std::filesystem::path& archive) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(
        archive, std::filesystem::directory_options::skip_permission_denied, error);
    if (error)
        return std::nullopt;
    // An empty folder keeps these start values, which still differ from the absent result of an
    // unreadable one.
    Snapshot snapshot{0, distantPast};
    // An entry that cannot be read ends the walk quietly; what was counted so far stands.
    for (; entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        // Count and time complement each other: removing an old file, or adding one that carries
        // an old date, changes the count but not the newest time.
        ++snapshot.fileCount;
        snapshot.newestModification = std::max(snapshot.newestModification, modificationOf(entries->path()));
    }
    return snapshot;
}

} // namespace tarvo
