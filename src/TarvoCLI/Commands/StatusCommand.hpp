#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo status`: who is signed in and where the program is installed. Reads only.
class StatusCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
