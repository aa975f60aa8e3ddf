#pragma once

#include <CLI/CLI.hpp>

namespace tarvo {

/// Help in the program's layout: "OVERVIEW:" with the abstract and the discussion, then
/// "USAGE:", the arguments, options and subcommands in the order they were declared.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();

    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
};

} // namespace tarvo
