/*
 * Hangs the `apps` group under the root node and registers its list and delete commands there, so
 * that the parser can reach them and the tree owns their objects.
 */
#include "TarvoCLI/Commands/Apps/AppsCommand.hpp"

#include "TarvoCLI/Commands/Apps/AppsDeleteCommand.hpp"
#include "TarvoCLI/Commands/Apps/AppsListCommand.hpp"
#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"

namespace tarvo::AppsCommand {

void add(CommandTree& tree) {
    auto& group = tree.addGroup(tree.root(), "apps", "Manage apps",
                                "List and manage your apps.\n"
                                "\n"
                                "Examples:\n"
                                "  tarvo apps list\n"
                                "  tarvo apps delete -b com.example.App --yes");
    tree.add<AppsListCommand>(group, "list", "List all apps");
    // The status note is passed as the discussion, which addGroup() sets as the footer of the
    // command's help; list has none.
    tree.add<AppsDeleteCommand>(group, "delete", "Delete an app", ServiceCommandSupport::exitStatusNote);
}

} // namespace tarvo::AppsCommand
