#pragma once

#include <CLI/CLI.hpp>

namespace tarvo {

/// Help in the program's layout: "OVERVIEW:" with the abstract and the discussion, "USAGE:" with
/// every argument and option in declaration order (optional ones in brackets), then the
/// arguments, options and subcommands. Values show as placeholders named after their option
/// ("--bundle-id <bundle-id>"), without the parser's type and range notes, and "-h, --help" comes
/// last. Every line is wrapped to `width` columns; a wrapped line goes on under its own column.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::size_t width = defaultWidth);

    /// The width of help that does not go to a terminal.
    static constexpr std::size_t defaultWidth = 80;
    std::size_t width() const { return width_; }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_footer(const CLI::App* app) const override;

    /// The option's names as typed, ", " between them ("-b, --bundle-id").
    static std::string names(const CLI::Option& option);
    /// The placeholder of the option's value ("<bundle-id>"); empty for a flag.
    static std::string placeholder(const CLI::Option& option);

private:
    std::size_t width_;
};

} // namespace tarvo
