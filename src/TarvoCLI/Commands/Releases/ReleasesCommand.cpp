/*
 * Builds the `releases` group of the command tree and hangs its subcommands under it. The group is
 * made first, because the reference it returns is the parent for each subcommand. Each command
 * class is tied here to the word that calls it, so `tarvo releases list` reaches
 * ReleasesListCommand.
 */
#include "TarvoCLI/Commands/Releases/ReleasesCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesDeleteCommand.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesListCommand.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesUpdateCommand.hpp"

namespace tarvo::ReleasesCommand {

void add(CommandTree& tree) {
    auto& group = tree.addGroup(tree.root(), "releases", "Manage releases",
                                "List, update, and delete releases for your apps.\n"
                                "\n"
                                "Examples:\n"
                                "  tarvo releases list -b com.example.App");
    tree.add<ReleasesListCommand>(group, "list", "List releases for an app");
    tree.add<ReleasesUpdateCommand>(group, "update", "Update release metadata");
    tree.add<ReleasesDeleteCommand>(group, "delete", "Delete a release");
}

} // namespace tarvo::ReleasesCommand
