#pragma once

#include "TarvoCLI/Commands/Config/ConfigSetCommand.hpp"
#include "TarvoCLI/Models/ConfigFields.hpp"

namespace tarvo {

/// `tarvo config set release FIELD VALUE -b ID`: changes one field of the app's release settings in the
/// shared settings store.
class ConfigSetReleaseCommand : public ConfigSetFieldCommand<ReleaseField> {
public:
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
