#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo whoami [--refresh]`: the signed-in user as last known, or asked anew of the service.
class WhoamiCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    bool refresh_ = false;
};

} // namespace tarvo
