#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo apps list`: the service's apps, then the self-hosted ones, in one table. Without a
/// working sign-in it shows the self-hosted apps alone and says so.
class AppsListCommand : public Command {
public:
    void configure(CLI::App&) override {}
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
