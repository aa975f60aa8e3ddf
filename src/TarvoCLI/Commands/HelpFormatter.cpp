#include "TarvoCLI/Commands/HelpFormatter.hpp"

#include "Platform/Unicode.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace tarvo {

namespace {

/// Where descriptions start; a longer name puts its description on the next line.
constexpr std::size_t descriptionColumn = 26;
/// The longest usage line that lists every option.
constexpr std::size_t usageWidth = 100;

/// The flags every node has of the parser (help, and on the root the version): not part of a
/// command's usage, and listed after its own options.
bool isStandardFlag(const CLI::App& app, const CLI::Option* option) {
    return option == app.get_help_ptr() || option == app.get_help_all_ptr() ||
           option == app.get_version_ptr();
}

/// The option groups of the node: nameless subcommands holding options, shown as sections of
/// their own.
std::vector<const CLI::App*> optionGroups(const CLI::App* app) {
    return app->get_subcommands([](const CLI::App* sub) { return sub->get_name().empty(); });
}

std::vector<const CLI::App*> namedSubcommands(const CLI::App* app) {
    return app->get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

/// One row of a section: the label, then the description in its column (each line of it).
void row(std::ostream& out, const std::string& label, const std::string& description) {
    out << "  " << label;
    std::istringstream lines(description);
    std::string line;
    bool first = true;
    if (label.size() + 2 >= descriptionColumn - 1 && !description.empty()) {
        out << '\n';
        first = false;
    }
    while (std::getline(lines, line)) {
        if (first)
            out << std::string(descriptionColumn - 2 - label.size(), ' ');
        else
            out << std::string(descriptionColumn, ' ');
        out << line << '\n';
        first = false;
    }
    if (description.empty())
        out << '\n';
}

std::string optionLabel(const CLI::Option& option) {
    if (option.get_positional())
        return HelpFormatter::placeholder(option);
    auto names = HelpFormatter::names(option);
    auto value = HelpFormatter::placeholder(option);
    return value.empty() ? names : names + " " + value;
}

/// The option as the usage line shows it: the long name (or the short one) and its placeholder.
std::string usageWord(const CLI::Option& option) {
    if (option.get_positional())
        return HelpFormatter::placeholder(option);
    std::string name =
        !option.get_lnames().empty() ? "--" + option.get_lnames().front() : "-" + option.get_snames().front();
    auto value = HelpFormatter::placeholder(option);
    return value.empty() ? name : name + " " + value;
}

/// The column where a wrapped line goes on: where its second column starts ("  name   text"),
/// else under its own indentation.
std::size_t continuationColumn(const std::string& line, std::size_t width) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indent);
    if (gap != std::string::npos) {
        const std::size_t column = line.find_first_not_of(' ', gap);
        if (column != std::string::npos && column + 20 <= width)
            return displayWidth(line.substr(0, column));
    }
    // A list item ("- text", "2. text") goes on under its text.
    std::size_t marker = 0;
    if (line.compare(indent, 2, "- ") == 0 || line.compare(indent, 2, "* ") == 0)
        marker = 2;
    else if (std::size_t digits = line.find_first_not_of("0123456789", indent);
             digits != std::string::npos && digits > indent && line.compare(digits, 2, ". ") == 0)
        marker = digits - indent + 2;
    return indent + marker + 20 <= width ? indent + marker : 0;
}

/// Breaks `line` at spaces so that each piece fits `width` columns (a single word longer than
/// that stands alone), the pieces after the first indented by `indent`. Spaces inside brackets
/// ("[--scheme <scheme>]") do not break when `keepBrackets` is set.
std::string wrapLine(const std::string& line, std::size_t width, std::size_t indent, bool keepBrackets) {
    if (displayWidth(line) <= width)
        return line + "\n";
    // Pieces: the spaces before a word, and the word.
    std::vector<std::pair<std::string, std::string>> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = std::min(line.find_first_not_of(' ', at), line.size());
        std::size_t end = start;
        int depth = 0;
        while (end < line.size() && (line[end] != ' ' || depth > 0)) {
            if (keepBrackets && (line[end] == '[' || line[end] == '<'))
                ++depth;
            else if (keepBrackets && (line[end] == ']' || line[end] == '>') && depth > 0)
                --depth;
            ++end;
        }
        pieces.emplace_back(line.substr(at, start - at), line.substr(start, end - start));
        at = end;
    }
    std::string text;
    std::string current;
    std::size_t used = 0;
    for (const auto& [spaces, word] : pieces) {
        const std::size_t wordWidth = displayWidth(word);
        if (!current.empty() && used > indent && used + spaces.size() + wordWidth > width) {
            text += current + "\n";
            current = std::string(indent, ' ') + word;
            used = indent + wordWidth;
        } else {
            current += spaces + word;
            used += spaces.size() + wordWidth;
        }
    }
    return text + current + "\n";
}

/// Each line of `text` wrapped to `width`.
std::string wrapped(const std::string& text, std::size_t width) {
    std::istringstream lines(text);
    std::string line;
    std::string result;
    while (std::getline(lines, line))
        result += wrapLine(line, width, continuationColumn(line, width), false);
    return result;
}

} // namespace

HelpFormatter::HelpFormatter(std::size_t width) : width_(std::max<std::size_t>(width, 40)) {
    column_width(descriptionColumn);
}

std::string HelpFormatter::names(const CLI::Option& option) {
    if (option.get_positional())
        return placeholder(option);
    std::string text;
    auto add = [&](const std::string& name) { text += (text.empty() ? "" : ", ") + name; };
    for (const auto& name : option.get_snames())
        add("-" + name);
    for (const auto& name : option.get_lnames())
        add("--" + name);
    return text;
}

std::string HelpFormatter::placeholder(const CLI::Option& option) {
    if (!option.get_option_text().empty())
        return option.get_option_text();
    if (option.get_positional())
        return "<" + option.get_name(true, false) + ">";
    if (option.get_expected_max() == 0)
        return {};
    auto name = !option.get_lnames().empty() ? option.get_lnames().front() : option.get_snames().front();
    return "<" + name + ">";
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    std::string text = "OVERVIEW: " + app->get_description() + "\n";
    if (!app->get_footer().empty())
        text += "\n" + app->get_footer() + "\n";
    return text + "\n";
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::vector<const CLI::Option*> options;
    for (const auto* option : app->get_options())
        if (!isStandardFlag(*app, option))
            options.push_back(option);
    for (const auto* group : optionGroups(app))
        for (const auto* option : group->get_options())
            options.push_back(option);

    auto line = [&](bool everyOption) {
        std::string text = "USAGE: " + name;
        bool leftOut = false;
        for (const auto* option : options) {
            auto word = usageWord(*option);
            if (option->get_required())
                text += " " + word;
            else if (everyOption || option->get_positional())
                text += " [" + word + "]";
            else
                leftOut = true;
        }
        return leftOut ? text + " [<options>]" : text;
    };
    // Every option while the line stays readable; past that the arguments and the required
    // options, and the help lists the rest.
    std::string text = line(true);
    if (text.size() > usageWidth)
        text = line(false);
    if (app->get_prefix_command())
        text += " [<subcommand> ...]"; // `tarvo help config clear`
    else if (!namedSubcommands(app).empty())
        // A group without a subcommand only shows this help: to do anything, name one.
        text += " <subcommand>";
    return wrapLine(text, width_, std::string("USAGE: ").size(), true);
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const {
    std::ostringstream out;
    out << make_description(app) << make_usage(app, name);

    auto section = [&](const std::string& title, const std::vector<const CLI::Option*>& options) {
        if (options.empty())
            return;
        out << '\n' << title << ":\n";
        for (const auto* option : options)
            row(out, optionLabel(*option), option->get_description());
    };
    section("ARGUMENTS",
            app->get_options([](const CLI::Option* option) { return option->get_positional(); }));

    // Titled groups first, in the order they were declared, then the general options with the
    // version and help flags last.
    std::vector<const CLI::Option*> general;
    std::vector<std::string> titles;
    std::map<std::string, std::vector<const CLI::Option*>> grouped;
    for (const auto* option :
         app->get_options([](const CLI::Option* option) { return option->nonpositional(); })) {
        if (isStandardFlag(*app, option))
            continue;
        if (option->get_group() == "OPTIONS" || option->get_group().empty())
            general.push_back(option);
        else {
            if (!grouped.count(option->get_group()))
                titles.push_back(option->get_group());
            grouped[option->get_group()].push_back(option);
        }
    }
    for (const auto& title : titles)
        section(title, grouped[title]);
    for (const auto* group : optionGroups(app))
        section(group->get_group(), group->get_options());
    for (const auto* flag : {app->get_version_ptr(), app->get_help_all_ptr(), app->get_help_ptr()})
        if (flag != nullptr)
            general.push_back(flag);
    section("OPTIONS", general);

    auto subcommands = namedSubcommands(app);
    if (!subcommands.empty()) {
        out << "\nSUBCOMMANDS:\n";
        for (const auto* sub : subcommands)
            row(out, sub->get_name(), sub->get_description());
        // `tarvo help config <subcommand>`: the help command sits under the root.
        auto space = name.find(' ');
        auto helpCommand = space == std::string::npos ? name + " help"
                                                      : name.substr(0, space) + " help" + name.substr(space);
        out << "\n  See '" << helpCommand << " <subcommand>' for detailed help.\n";
    }
    return wrapped(out.str(), width_) + make_footer(app);
}

std::string HelpFormatter::make_footer(const CLI::App*) const { return "\n"; }

} // namespace tarvo
