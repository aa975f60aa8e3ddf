#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo logout`: signs out, removing the cached user and the stored token.
class LogoutCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
