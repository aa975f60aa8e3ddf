#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// `tarvo licenses list`: the app's licenses as a table, filtered by the service.
class LicensesListCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string bundleId_;
    std::optional<std::string> product_;
    std::optional<std::string> email_;
    std::optional<std::string> status_;
};

} // namespace tarvo
