#pragma once

namespace tarvo {

class CommandTree;

/// `tarvo products`: the licensing products of a service-hosted app.
namespace ProductsCommand {
void add(CommandTree& tree);
}

} // namespace tarvo
