#pragma once

// Runs the xcodebuild of one archive attempt and watches it for the ways it hangs: silent for
// longer than the stall time-out, still running well after it reported success, or idle over a
// finished archive that has stopped changing. On a hang the whole process group is killed and
// the reason reported; whether the archive can still be used is the caller's decision.

#include "Platform/MonotonicClock.hpp"
#include "Platform/Process.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// How often the supervision looks, and how long it lets xcodebuild live after success.
struct SupervisionTiming {
    /// Between checks while no snapshot of the archive is held.
    MonotonicClock::duration idleCheckInterval = std::chrono::seconds(10);
    /// Between checks while a snapshot is held, to see whether the archive still changes.
    MonotonicClock::duration snapshotCheckInterval = std::chrono::seconds(3);
    /// Longest time xcodebuild may keep running after it first reported success.
    MonotonicClock::duration successGrace = std::chrono::seconds(15);
};

class ArchiveSupervisor {
public:
    using OutputLineHandler = std::function<void(const std::string& line)>;

    enum class KillReason { stall, successHang };

    using Timing = SupervisionTiming;

    struct Result {
        Termination termination;
        /// Every line of both streams: the lines of the stream that ended first come first,
        /// each stream's lines in their own order.
        std::vector<std::string> lines;
        std::optional<KillReason> killReason;
    };

    /// What tells whether an archive on disk is still being written.
    struct Snapshot {
        std::size_t fileCount = 0;
        /// The latest modification among the entries, in nanoseconds since the Unix epoch.
        std::int64_t newestModification = 0;
        bool operator==(const Snapshot&) const = default;
    };

    static constexpr std::string_view successMarker = "** ARCHIVE SUCCEEDED **";

    /// Starts xcodebuild with `arguments` (its environment ours plus NSUnbufferedIO=YES) and
    /// hands every line of both streams, as it arrives, to the log and to `onOutputLine`.
    /// Throws the launcher's errors: xcodebuild cannot be started, a stream cannot be read, or a
    /// line passes 131,072 bytes. An exception of `onOutputLine` ends the run and passes through.
    static Result runSupervised(const std::vector<std::string>& arguments,
                                const std::filesystem::path& archivePath,
                                MonotonicClock::duration stallTimeout,
                                MonotonicClock::duration completedArchiveIdleGrace,
                                const OutputLineHandler& onOutputLine, const Timing& timing = {});

    /// Whether something exists where the archive's Info.plist says its app is.
    static bool isCompleteArchive(const std::filesystem::path& archive);

    /// The number of entries below the folder (hidden ones and package contents included) and
    /// their newest modification; nothing when the folder cannot be read.
    static std::optional<Snapshot> archiveSnapshot(const std::filesystem::path& archive);
};

} // namespace tarvo
