#pragma once

#include "TarvoCLI/Commands/Command.hpp"

namespace tarvo {

/// `tarvo register`: asks for name, e-mail address and a password (never shown), creates the
/// account and signs in.
class RegisterCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
