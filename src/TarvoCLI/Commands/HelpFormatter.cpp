#include "TarvoCLI/Commands/HelpFormatter.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

HelpFormatter::HelpFormatter() {
    label("Usage", "USAGE");
    label("OPTIONS", "OPTIONS");
    label("SUBCOMMAND", "SUBCOMMAND");
    label("SUBCOMMANDS", "SUBCOMMANDS");
    label("POSITIONALS", "ARGUMENTS");
    label("Positionals", "ARGUMENTS");
    label("Options", "OPTIONS");
    label("Subcommands", "SUBCOMMANDS");
    label("REQUIRED", "(required)");
    column_width(36);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    std::string text = "OVERVIEW: " + app->get_description() + "\n";
    if (!app->get_footer().empty())
        text += "\n" + app->get_footer() + "\n";
    return text + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App*) const { return {}; }

} // namespace tarvo
