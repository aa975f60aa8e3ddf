#include "TarvoCLI/Commands/CommandTree.hpp"

#include "TarvoCLI/Commands/HelpFormatter.hpp"

namespace tarvo {

CommandTree::CommandTree(const std::string& name, const std::string& abstract, std::size_t helpWidth)
    : root_(std::make_unique<CLI::App>(abstract, name)) {
    root_->formatter(std::make_shared<HelpFormatter>(helpWidth));
    root_->option_defaults()->group("OPTIONS");
    root_->require_subcommand(0, 1);
}

CLI::App& CommandTree::addGroup(CLI::App& parent, const std::string& name, const std::string& abstract,
                                const std::string& discussion) {
    auto* node = parent.add_subcommand(name, abstract);
    // A new node copies its parent's settings, the discussion among them; each has its own.
    node->footer(discussion);
    node->group("SUBCOMMANDS");
    // One command per run: words after a command are its arguments, never a second command.
    node->require_subcommand(0, 1);
    if (auto* help = node->get_help_ptr())
        help->group("OPTIONS");
    return *node;
}

Command* CommandTree::commandAt(const CLI::App* node) const {
    auto found = commands_.find(node);
    return found == commands_.end() ? nullptr : found->second.get();
}

CLI::App* CommandTree::chosenNode() {
    CLI::App* node = root_.get();
    while (true) {
        auto chosen = node->get_subcommands();
        if (chosen.empty())
            return node;
        node = chosen.front();
    }
}

std::string CommandTree::path(const CLI::App* node) {
    std::string result;
    for (; node != nullptr; node = node->get_parent())
        result = result.empty() ? node->get_name() : node->get_name() + " " + result;
    return result;
}

} // namespace tarvo

namespace tarvo {

std::string CommandTree::helpText(const CLI::App* node) {
    return node->get_formatter()->make_help(node, path(node), CLI::AppFormatMode::Normal);
}

} // namespace tarvo
