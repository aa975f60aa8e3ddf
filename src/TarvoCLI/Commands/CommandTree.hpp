#pragma once

#include "TarvoCLI/Commands/Command.hpp"
#include "TarvoCLI/Commands/HelpFormatter.hpp"
#include "TarvoCLI/Commands/IntegerOptions.hpp"

#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <string>

namespace tarvo {

/// The parser's tree of commands, with the command value behind each runnable node. Groups are
/// nodes without a command; choosing one prints its help.
class CommandTree {
public:
    /// Help is wrapped to `helpWidth` columns.
    CommandTree(const std::string& name, const std::string& abstract,
                std::size_t helpWidth = HelpFormatter::defaultWidth);

    CLI::App& root() { return *root_; }

    /// A group node under `parent`, with its discussion shown in its help.
    CLI::App& addGroup(CLI::App& parent, const std::string& name, const std::string& abstract,
                       const std::string& discussion = {});

    /// A runnable command under `parent`.
    template <typename C>
    C& add(CLI::App& parent, const std::string& name, const std::string& abstract,
           const std::string& discussion = {}) {
        auto command = std::make_unique<C>();
        auto& node = addGroup(parent, name, abstract, discussion);
        command->configure(node);
        IntegerOptions::requireDecimal(node);
        auto& result = *command;
        commands_[&node] = std::move(command);
        return result;
    }

    /// The command of a node, or nothing for a group.
    Command* commandAt(const CLI::App* node) const;

    /// The deepest node the last parse chose (the root when no subcommand was named).
    CLI::App* chosenNode();

    /// The node's name as typed from the root ("tarvo config clear").
    static std::string path(const CLI::App* node);
    /// The node's own help (not that of a subcommand chosen below it).
    static std::string helpText(const CLI::App* node);

private:
    std::unique_ptr<CLI::App> root_;
    std::map<const CLI::App*, std::unique_ptr<Command>> commands_;
};

} // namespace tarvo
