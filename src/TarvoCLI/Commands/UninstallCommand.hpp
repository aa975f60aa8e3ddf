#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo uninstall`: removes our "tarvo" link from the link folder. Anything else found there
/// (a regular file, a link to another program) is not ours and is never removed.
class UninstallCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
