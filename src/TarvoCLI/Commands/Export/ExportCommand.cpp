/*
 * Registers the export group under the root of the command tree, then adds the Sparkle key command
 * to the group reference it got back.
 */
#include "TarvoCLI/Commands/Export/ExportCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Export/SparkleKeyCommand.hpp"

namespace tarvo::ExportCommand {

void add(CommandTree& tree) {
    auto& group = tree.addGroup(tree.root(), "export", "Export local credentials for use in CI");
    tree.add<SparkleKeyCommand>(group, "sparkle-key",
                                "Print the base64 Sparkle private key to paste into CI secrets");
}

} // namespace tarvo::ExportCommand
