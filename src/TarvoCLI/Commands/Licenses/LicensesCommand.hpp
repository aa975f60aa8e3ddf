#pragma once

namespace tarvo {

class CommandTree;

/// `tarvo licenses`: the licenses issued for a service-hosted app.
namespace LicensesCommand {
void add(CommandTree& tree);
}

} // namespace tarvo
