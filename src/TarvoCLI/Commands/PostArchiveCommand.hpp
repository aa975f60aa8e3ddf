#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// `tarvo post-archive`: hands an Xcode archive to the desktop application by opening its
/// "tarvo:///post-archive?archivePath=..." URL. Meant for Xcode's archive post-actions, which
/// pass the archive in ARCHIVE_PATH.
class PostArchiveCommand : public Command {
public:
    static std::string discussion();
    /// The hand-off URL; every byte of the path outside the unreserved set and "/" is
    /// percent-encoded, so the path arrives whole and cannot add query items or a fragment.
    static std::string handOffUrl(const std::string& archivePath);

    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::optional<std::string> archivePath_;
    CLI::App* app_ = nullptr;
};

} // namespace tarvo
