#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// `tarvo releases update <id> -b ID [changes]`: changes a release's published state, channel,
/// marks and notes; never its package, build number or version.
class ReleasesUpdateCommand : public Command {
public:
    /// What `--channel` and `--beta` ask of the release's channel.
    struct ChannelUpdate {
        /// False: leave the channel as it is.
        bool set = false;
        /// The channel to set; nothing is the stable channel.
        std::optional<std::string> channel;

        bool operator==(const ChannelUpdate&) const = default;
    };

    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

    /// `--channel` decides when given (normalised; a bad name throws CLIError
    /// "invalid_argument" with the channel rule's text); otherwise a readable `--beta` sets
    /// "beta" or the stable channel; otherwise nothing changes.
    static ChannelUpdate resolveChannelUpdate(const std::optional<std::string>& channel,
                                              const std::optional<std::string>& beta);

private:
    std::string id_;
    std::string bundleId_;
    std::optional<std::string> published_;
    std::optional<std::string> channel_;
    std::optional<std::string> beta_;
    std::optional<std::string> critical_;
    std::optional<std::string> phasedRollout_;
    std::optional<std::string> releaseNotes_;
};

} // namespace tarvo
