#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo install`: links "tarvo" in the link folder to the command-line executable, unless a
/// copy is reachable elsewhere already. An item at the link path that is not our link is left
/// alone.
class InstallCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
