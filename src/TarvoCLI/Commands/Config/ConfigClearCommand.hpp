#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo config clear -b ID`: removes the app's stored release settings and nothing else.
class ConfigClearCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string bundleId_;
};

} // namespace tarvo
