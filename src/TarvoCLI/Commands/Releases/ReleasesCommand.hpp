#pragma once

namespace tarvo {

class CommandTree;

/// `tarvo releases`: the releases of a service-hosted or self-hosted app.
namespace ReleasesCommand {
void add(CommandTree& tree);
}

} // namespace tarvo
