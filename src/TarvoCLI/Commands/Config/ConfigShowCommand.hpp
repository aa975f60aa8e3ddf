#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

class LocalAppRepository;
class StorageControllerProtocol;
class Terminal;

/// `tarvo config show [section] -b ID`: prints the app's release settings, its self-hosted
/// storage and its settings on the service. Reads only; secrets show as "(set)" or "(none)".
class ConfigShowCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    /// Each section returns false when what it shows could not be read (and says so).
    bool showReleaseSettings(const StorageControllerProtocol& settings, Terminal& terminal) const;
    bool showS3Settings(const LocalAppRepository& apps, Terminal& terminal) const;
    /// False after a failure of the service was told in place of the app's settings.
    bool showAppSettings(CommandEnvironment& environment, Terminal& terminal) const;

    std::string section_;
    std::string bundleId_;
};

} // namespace tarvo
