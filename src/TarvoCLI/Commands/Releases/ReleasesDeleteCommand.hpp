#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo releases delete <id> -b ID`: deletes a release after asking; for a self-hosted app
/// its appcast item first, then its package in the bucket.
class ReleasesDeleteCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string id_;
    std::string bundleId_;
    bool yes_ = false;
};

} // namespace tarvo
