#pragma once
// The one walk that removes trees of files: the temporary folder at exit, after a signal and when
// a later run sweeps an ended run's folder, and the trees a run removes as it goes.

#include <cstdint>
#include <filesystem>

namespace tarvo {

/// Removes trees without following a link, whatever they hold: any depth (a nested folder is
/// moved up to the top of the walk before it is emptied, so the walk holds two descriptors and
/// one fixed buffer at any depth), any count, folders without read or write permission (made
/// the owner's again). Every pass over the top must remove or move something, or the walk
/// stops: what it cannot remove stays. It stops at its deadline too.
///
/// Makes only system calls a signal handler may make, allocates nothing and never throws.
class TreeRemoval {
public:
    /// Whether the entry `name` directly inside the walk's top stays; `context` as given.
    using Keep = bool (*)(const char* name, const void* context) noexcept;

    /// A moment of CLOCK_MONOTONIC in nanoseconds; 0 is no deadline.
    using Deadline = std::int64_t;
    /// The deadline `milliseconds` from now.
    static Deadline in(std::int64_t milliseconds) noexcept;

    struct Outcome {
        int left = 0;          ///< entries of the top, kept ones included, that are still there
        int kept = 0;          ///< of them, those `keep` kept
        bool timedOut = false; ///< the deadline came first; otherwise nothing more can go
        /// Whether everything went that was not kept.
        bool complete() const { return left == kept && !timedOut; }
    };

    /// Removes every entry of the open folder `top` but those `keep` keeps (none without it).
    static Outcome removeEntries(int top, Keep keep = nullptr, const void* context = nullptr,
                                 Deadline deadline = 0) noexcept;

    /// Removes `path` with everything in it (a link or a file: only it). True when it is gone.
    static bool removeTree(const std::filesystem::path& path, Deadline deadline = 0) noexcept;
};

} // namespace tarvo
