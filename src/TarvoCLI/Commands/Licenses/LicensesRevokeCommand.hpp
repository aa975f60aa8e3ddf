#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// `tarvo licenses revoke <id>`: deletes a license, or frees one device activated with it.
class LicensesRevokeCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string id_;
    std::string bundleId_;
    std::optional<std::string> activation_;
    bool yes_ = false;
};

} // namespace tarvo
