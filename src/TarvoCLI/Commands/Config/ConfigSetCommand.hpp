#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

class CommandTree;

/// The `config set` group: one field of one app per run, in the release settings, a
/// self-hosted app's storage or a hosted app's settings on the service.
namespace ConfigSetCommand {

void add(CommandTree& tree, CLI::App& config);

} // namespace ConfigSetCommand

/// What every `config set` subcommand takes: a field of `Field`, its value and the app.
template <typename Field> class ConfigSetFieldCommand : public Command {
public:
    void configure(CLI::App& app) override;

protected:
    Field field() const;

    std::string field_;
    std::string value_;
    std::string bundleId_;
};

} // namespace tarvo
