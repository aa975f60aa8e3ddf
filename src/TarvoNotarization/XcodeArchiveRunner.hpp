#pragma once

// The attempts of one archive run: each into a fresh folder, under supervision, with the
// decision after each whether the archive can be used, must be tried again or has failed.

#include "TarvoNotarization/ArchiveSupervisor.hpp"
#include "TarvoNotarization/XcodeArchiveService.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarvo {

class XcodeArchiveRunner {
public:
    static constexpr int maximumAttempts = 3;
    static constexpr std::size_t failureLines = 50;

    /// `timing` other than the standard one lets tests watch hangs without waiting for minutes.
    explicit XcodeArchiveRunner(ArchiveSupervisor::Timing timing = {}) : timing_(timing) {}

    /// As XcodeArchiveService::archive.
    std::filesystem::path archive(const std::filesystem::path& projectURL, ProjectType projectType,
                                  const std::string& scheme, const XcodeArchiveService::Signing& signing,
                                  const std::map<std::string, std::string>& buildSettingOverrides,
                                  const XcodeArchiveService::OutputLineHandler& onOutputLine) const;

    /// Longest silence before an attempt counts as stalled, read now (600 seconds by default).
    static std::chrono::seconds stallTimeout();
    /// Silence after which the archive on disk is checked for completion, read now (20 seconds).
    static std::chrono::seconds completedArchiveIdleGrace();

    /// The folder of a new attempt: "<scheme>-<UUID>.xcarchive" in the temporary directory.
    static std::filesystem::path newArchivePath(const std::string& scheme);

private:
    struct AttemptOutcome {
        enum class Kind { succeeded, failed, stalled, successHang };
        Kind kind;
        std::string failureText; // the end of xcodebuild's output, for failed
    };

    AttemptOutcome runArchiveAttempt(const std::filesystem::path& projectURL, ProjectType projectType,
                                     const std::string& scheme, const XcodeArchiveService::Signing& signing,
                                     const std::map<std::string, std::string>& buildSettingOverrides,
                                     const std::filesystem::path& archivePath,
                                     const XcodeArchiveService::OutputLineHandler& onOutputLine) const;

    ArchiveSupervisor::Timing timing_;
};

} // namespace tarvo
