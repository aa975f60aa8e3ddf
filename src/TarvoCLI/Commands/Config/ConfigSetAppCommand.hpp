#pragma once

#include "TarvoCLI/Commands/Config/ConfigSetCommand.hpp"
#include "TarvoCLI/Models/ConfigFields.hpp"

namespace tarvo {

/// `tarvo config set app FIELD VALUE -b ID`: changes one field of a hosted app's settings on the service.
class ConfigSetAppCommand : public ConfigSetFieldCommand<AppField> {
public:
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
