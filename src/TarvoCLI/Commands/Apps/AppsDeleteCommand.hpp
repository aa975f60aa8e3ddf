#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

class KeyChainStore;
class LocalAppRepository;
class StorageControllerProtocol;

/// `tarvo apps delete -b ID`: deletes the service's app with that bundle identifier, or the
/// self-hosted one with its access key, update key and release settings; the user picks one
/// when both exist.
class AppsDeleteCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    /// Removes what this machine keeps for the deleted self-hosted app. Each step's failure is
    /// ignored; the next one runs.
    void cleanUp(KeyChainStore& keyChain, StorageControllerProtocol& settings, const LocalAppRepository& apps,
                 bool serviceHostsTheApp) const;

    std::string bundleId_;
    bool yes_ = false;
};

} // namespace tarvo
