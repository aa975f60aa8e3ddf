#pragma once

#include "TarvoCLI/Commands/Config/ConfigSetCommand.hpp"
#include "TarvoCLI/Models/ConfigFields.hpp"

namespace tarvo {

/// `tarvo config set s3 FIELD VALUE -b ID`: changes one field of a self-hosted app's S3 storage in the stored
/// list of local apps.
class ConfigSetS3Command : public ConfigSetFieldCommand<S3Field> {
public:
    int run(CommandEnvironment& environment) override;
};

} // namespace tarvo
