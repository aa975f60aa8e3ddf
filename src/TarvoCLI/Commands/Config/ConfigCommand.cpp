/*
 * Assembles the `config` group under the root: show and clear are plain commands, while set is a
 * group of its own with a further level below it. The group node is made first because its
 * reference is the parent that the later calls need.
 */
#include "TarvoCLI/Commands/Config/ConfigCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Config/ConfigClearCommand.hpp"
#include "TarvoCLI/Commands/Config/ConfigSetCommand.hpp"
#include "TarvoCLI/Commands/Config/ConfigShowCommand.hpp"

namespace tarvo::ConfigCommand {

void add(CommandTree& tree) {
    auto& group = tree.addGroup(
        tree.root(), "config", "Manage per-app configuration",
        "Configure release and S3 storage settings for your apps.\n"
        "All settings are stored per-app using the bundle identifier.\n"
        "\n"
        "Examples:\n"
        "  tarvo config show --bundle-id com.example.App\n"
        "  tarvo config set release keychain-profile \"my-profile\" --bundle-id com.example.App\n"
        "  tarvo config set s3 bucket \"my-bucket\" --bundle-id com.example.App\n"
        "  tarvo config clear --bundle-id com.example.App");
    tree.add<ConfigShowCommand>(group, "show", "Show configuration values for an app");
    // ConfigSetCommand builds its own subtree, so it takes the tree and the parent node instead of
    // being a command type given to tree.add().
    ConfigSetCommand::add(tree, group);
    tree.add<ConfigClearCommand>(group, "clear", "Clear release configuration for an app");
}

} // namespace tarvo::ConfigCommand
