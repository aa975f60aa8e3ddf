#pragma once

namespace tarvo {

class CommandTree;

/// The `config` group: per-app configuration in the shared settings, the stored self-hosted
/// apps and the service.
namespace ConfigCommand {

void add(CommandTree& tree);

} // namespace ConfigCommand

} // namespace tarvo
