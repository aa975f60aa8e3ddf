#pragma once

namespace tarvo {

class CommandTree;

/// The `export` group: local credentials printed for CI secrets.
namespace ExportCommand {

void add(CommandTree& tree);

} // namespace ExportCommand

} // namespace tarvo
