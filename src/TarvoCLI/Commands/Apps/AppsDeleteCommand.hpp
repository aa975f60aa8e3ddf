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
    /// ignored; the next one runs. The update key stays unless the service said it hosts no app
    /// under the identifier (`serviceMayHostTheApp` false): returns whether it was kept.
    bool cleanUp(KeyChainStore& keyChain, StorageControllerProtocol& settings, const LocalAppRepository& apps,
                 bool serviceMayHostTheApp) const;

    std::string bundleId_;
    bool yes_ = false;
};

} // namespace tarvo
