#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// `tarvo licenses issue`: a license issued by hand for one product; prints the new key.
class LicensesIssueCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string bundleId_;
    std::string product_;
    std::optional<std::string> email_;
    std::optional<std::string> expires_;
    bool neverExpires_ = false;
    bool sendEmail_ = false;
};

} // namespace tarvo
