#pragma once

#include "Models/Release.hpp"
#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo releases list -b ID`: the app's releases as a table, highest build first.
class ReleasesListCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

    /// "Published" or "Draft", then the channel capitalised, "Critical" and "Phased" where they
    /// apply, joined by ", ".
    static std::string releaseStatus(const Release& release);

private:
    std::string bundleId_;
};

} // namespace tarvo
