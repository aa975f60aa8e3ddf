/*
 * Builds the `tarvo licenses` part of the command tree. The group is made first under the root,
 * because its reference is what list, issue and revoke are then attached to. Each of the three is
 * a command class of its own, and each carries the same exit status note in its help.
 */
#include "TarvoCLI/Commands/Licenses/LicensesCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Licenses/LicensesIssueCommand.hpp"
#include "TarvoCLI/Commands/Licenses/LicensesListCommand.hpp"
#include "TarvoCLI/Commands/Licenses/LicensesRevokeCommand.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"

namespace tarvo::LicensesCommand {

void add(CommandTree& tree) {
    // Held by reference, so the subcommands below attach to the group the tree handed out and not
    // to a copy of it.
    auto& group = tree.addGroup(
        tree.root(), "licenses", "Manage issued licenses",
        "List, issue, and revoke licenses for your apps.\n"
        "\n"
        "Examples:\n"
        "  tarvo licenses list -b com.example.App\n"
        "  tarvo licenses list -b com.example.App --email customer@example.com --status active\n"
        "  tarvo licenses issue -b com.example.App --product <id> --email customer@example.com "
        "--never-expires\n"
        "  tarvo licenses revoke <licenseId> -b com.example.App\n"
        "  tarvo licenses revoke <licenseId> -b com.example.App --activation <activationId>");
    tree.add<LicensesListCommand>(group, "list", "List licenses for an app",
                                  ServiceCommandSupport::exitStatusNote);
    tree.add<LicensesIssueCommand>(group, "issue", "Issue a license for a product",
                                   ServiceCommandSupport::exitStatusNote);
    tree.add<LicensesRevokeCommand>(group, "revoke", "Revoke a license, or a single activated device",
                                    ServiceCommandSupport::exitStatusNote);
}

} // namespace tarvo::LicensesCommand
