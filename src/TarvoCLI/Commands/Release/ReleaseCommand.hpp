#pragma once

#include "TarvoCLI/Commands/Command.hpp"
#include "TarvoCLI/Commands/Release/ReleaseOptions.hpp"
#include "TarvoNotarization/XcodeArchiveService.hpp"

#include <optional>
#include <string>

namespace tarvo {

struct ReleaseRun;
struct ResolvedProvisioningProfile;

/// `tarvo release`: takes one input (an Xcode project or workspace, an Xcode archive, an app,
/// a disk image or a ZIP archive) to a published update, or to a package in a folder with
/// --output. The phases run strictly in order; every failure is reported once, in the run's
/// format, and ends the command with status 1.
class ReleaseCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

    const ReleaseOptions& options() const { return options_; }

private:
    /// Everything after the output context is made. False when the user declined to go on.
    bool runPhases(ReleaseRun& run);
    /// The provisioning profile of a project or archive release, from the option or the
    /// environment; nothing when neither gives one.
    std::optional<ResolvedProvisioningProfile> resolveArchiveProvisioningProfile(ReleaseRun& run);
    /// The phases that turn a project into an archive and check the versions it took.
    void archiveProject(ReleaseRun& run);
    /// Refuses, before the archive is made, a project whose release would not build a disk image.
    void refuseArchiveWithoutDiskImage(const ReleaseRun& run, ProjectType projectType,
                                       const std::string& scheme);
    /// Publishes the prepared release to its destination.

    ReleaseOptions options_;
    CLI::App* app_ = nullptr;
};

} // namespace tarvo
