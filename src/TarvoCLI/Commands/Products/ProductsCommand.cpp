/*
 * Builds the `tarvo products` part of the command tree, in the same way as the licenses group. The
 * group is created under the root and its reference is then used to attach list, create, update
 * and delete. Each command is named by its class as a template argument, while its name, summary
 * and exit status note are given here.
 */
#include "TarvoCLI/Commands/Products/ProductsCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Products/ProductsCreateCommand.hpp"
#include "TarvoCLI/Commands/Products/ProductsDeleteCommand.hpp"
#include "TarvoCLI/Commands/Products/ProductsListCommand.hpp"
#include "TarvoCLI/Commands/Products/ProductsUpdateCommand.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"

namespace tarvo::ProductsCommand {

void add(CommandTree& tree) {
    // The examples are part of the group's help, so they have to be kept in step with the options
    // the subcommands define in their own configure methods.
    auto& group = tree.addGroup(tree.root(), "products", "Manage licensing products",
                                "List, create, update, and delete licensing products for your apps.\n"
                                "\n"
                                "Examples:\n"
                                "  tarvo products list -b com.example.App\n"
                                "  tarvo products create -b com.example.App --name \"Pro License\"\n"
                                "  tarvo products update <id> -b com.example.App --name \"Enterprise\"\n"
                                "  tarvo products delete <id> -b com.example.App --yes");
    // The shared exit status note is passed with each subcommand, so that a user reading the help
    // of just one of them finds it there as well.
    tree.add<ProductsListCommand>(group, "list", "List products for an app",
                                  ServiceCommandSupport::exitStatusNote);
    tree.add<ProductsCreateCommand>(group, "create", "Create a new licensing product",
                                    ServiceCommandSupport::exitStatusNote);
    tree.add<ProductsUpdateCommand>(group, "update", "Update a licensing product",
                                    ServiceCommandSupport::exitStatusNote);
    tree.add<ProductsDeleteCommand>(group, "delete", "Delete a licensing product",
                                    ServiceCommandSupport::exitStatusNote);
}

} // namespace tarvo::ProductsCommand
