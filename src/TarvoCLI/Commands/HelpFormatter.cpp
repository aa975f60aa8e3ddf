#include "TarvoCLI/Commands/HelpFormatter.hpp"

#include "Platform/Unicode.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace tarvo {

namespace {

/// Where descriptions start on a terminal of `width` columns; a longer name puts its description
/// on the next line. A narrow terminal gives the descriptions most of its width.
std::size_t descriptionColumnFor(std::size_t width) {
    return width >= 60 ? 26 : std::max<std::size_t>(4, width / 3);
}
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
void row(std::ostream& out, std::size_t descriptionColumn, const std::string& label,
         const std::string& description) {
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

/// The width of the list marker ("- ", "* ", "2. ") that begins `line` after its indent; 0 when
/// the line is no list item.
std::size_t listMarkerWidth(const std::string& line) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (line.compare(indent, 2, "- ") == 0 || line.compare(indent, 2, "* ") == 0)
        return 2;
    const std::size_t digits = line.find_first_not_of("0123456789", indent);
    return digits != std::string::npos && digits > indent && line.compare(digits, 2, ". ") == 0
               ? digits - indent + 2
               : 0;
}

/// The column where a wrapped line goes on: where its second column starts ("  name   text"),
/// else under its own indentation (after a list item's marker). Past a third of the width the
/// text would be left too narrow, so it goes on there.
std::size_t continuationColumn(const std::string& line, std::size_t width) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indent);
    if (gap != std::string::npos) {
        const std::size_t column = line.find_first_not_of(' ', gap);
        if (column != std::string::npos && column + 20 <= width)
            return displayWidth(line.substr(0, column));
    }
    // A list item ("- text", "2. text") goes on under its text.
    return std::min(indent + listMarkerWidth(line), width / 3);
}

/// The line split into its words, each with the spaces before it. Spaces inside brackets
/// ("[--scheme <scheme>]") do not split when `keepBrackets` is set.
std::vector<std::pair<std::string, std::string>> words(const std::string& line, bool keepBrackets) {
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
    return pieces;
}

/// `word` in pieces of at most `columns` columns (at least one character each).
std::vector<std::string> chunks(std::string_view word, std::size_t columns) {
    std::vector<std::string> pieces;
    while (!word.empty()) {
        std::string piece = prefixFittingWidth(word, std::max<std::size_t>(columns, 1));
        if (piece.empty()) // a character wider than the room still goes, alone
            piece = prefixFittingWidth(word, 2);
        if (piece.empty())
            piece = std::string(word.substr(0, 1));
        word.remove_prefix(piece.size());
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

/// Breaks `line` at spaces so that each piece fits `width` columns, the pieces after the first
/// indented by `indent`; a word longer than a line is broken where the line ends. Spaces inside
/// brackets do not break when `keepBrackets` is set, unless the bracket is longer than a line.
std::string wrapLine(const std::string& line, std::size_t width, std::size_t indent, bool keepBrackets) {
    if (displayWidth(line) <= width)
        return line + "\n";
    indent = std::min(indent, width / 2);
    const std::size_t room = width - indent;
    std::vector<std::pair<std::string, std::string>> pieces;
    for (auto& [spaces, word] : words(line, keepBrackets)) {
        if (keepBrackets && displayWidth(word) > room) {
            auto inner = words(word, false);
            inner.front().first = spaces;
            pieces.insert(pieces.end(), inner.begin(), inner.end());
        } else {
            pieces.emplace_back(spaces, word);
        }
    }
    std::string text;
    std::string current;
    std::size_t used = 0;
    auto breakLine = [&] {
        text += current + "\n";
        current = std::string(indent, ' ');
        used = indent;
    };
    for (auto [spaces, word] : pieces) {
        // The first line's own indentation gives way where it leaves no room.
        if (current.empty() && displayWidth(spaces) + 1 > width)
            spaces = std::string(indent, ' ');
        for (const std::string& part : chunks(word, room)) {
            const std::size_t partWidth = displayWidth(part);
            if (used > indent && used + spaces.size() + partWidth > width) {
                breakLine();
                spaces.clear();
            }
            if (used + spaces.size() + partWidth > width)
                spaces.clear();
            current += spaces + part;
            used += spaces.size() + partWidth;
            spaces.clear();
        }
    }
    return text + current + "\n";
}

/// Whether the line goes on on the next one, as a shell reads a command: it ends in a backslash.
bool goesOn(std::string_view line) { return line == "\\" || line.ends_with(" \\"); }

/// Whether the line is a command a reader may type: an example, or the part of one that the line
/// before carried on.
bool isCommand(const std::string& line, bool carriedOn) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    return carriedOn || line.compare(indent, 6, "tarvo ") == 0;
}

/// Breaks a command so that a shell still reads it as one: every line but its last ends in
/// " \", the lines after the first are indented under it, and a word longer than a line is cut
/// with a backslash and goes on at the start of the next line, where the shell joins it up.
std::string wrapCommand(const std::string& line, std::size_t width, bool carriedOn) {
    if (displayWidth(line) <= width)
        return line + "\n";
    std::string body = line;
    const bool continues = goesOn(body);
    if (continues)
        body.resize(body.size() - (body == "\\" ? 1 : 2));
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t next = std::min(carriedOn ? indent : indent + 2, width / 3);
    // Two columns stay free on every line for " \".
    const std::size_t limit = width > 2 ? width - 2 : 1;
    std::string text;
    std::string current = std::string(std::min(indent, width / 3), ' ');
    std::size_t used = current.size();
    bool startOfLine = true;
    for (const auto& [spaces, word] : words(body.substr(std::min(indent, body.size())), false)) {
        const std::size_t wordWidth = displayWidth(word);
        const std::size_t gap = startOfLine ? 0 : 1;
        if (!startOfLine && used + gap + wordWidth > limit) {
            text += current + " \\\n";
            current = std::string(next, ' ');
            used = next;
            startOfLine = true;
        }
        if (used + (startOfLine ? 0 : 1) + wordWidth <= limit) {
            current += (startOfLine ? "" : " ") + word;
            used += (startOfLine ? 0 : 1) + wordWidth;
            startOfLine = false;
            continue;
        }
        // Too long for any line: cut it, each cut line ending in "\" with no space before it.
        if (!startOfLine) {
            current += " ";
            ++used;
        }
        std::string_view rest = word;
        while (!rest.empty()) {
            const std::size_t space = used + 1 < width ? width - 1 - used : 1;
            std::string part = chunks(rest, space).front();
            // The word's last piece keeps room for the " \" that may follow it.
            if (part.size() == rest.size() && used + displayWidth(part) > limit && limit > used)
                part = chunks(rest, limit - used).front();
            rest.remove_prefix(part.size());
            current += part;
            used += displayWidth(part);
            if (rest.empty())
                break;
            text += current + "\\\n";
            current.clear();
            used = 0;
        }
        startOfLine = false;
    }
    if (continues)
        current += " \\";
    return text + current + "\n";
}

/// Whether the prose line `next` goes on the sentence of `line`: the texts of the discussions are
/// broken by hand for 80 columns, and read best reflowed as one paragraph at any width.
bool joinsParagraph(const std::string& line, const std::string& next) {
    auto prose = [](const std::string& text) {
        return !text.empty() && text.front() != ' ' && !text.starts_with("tarvo ");
    };
    return prose(line) && prose(next) && !line.ends_with(":") && !goesOn(line) &&
           listMarkerWidth(next) == 0 && !next.starts_with("USAGE:");
}

/// A command row ("  tarvo login          Sign in to your account") too wide for the terminal:
/// the command as a shell reads it, then its description on lines of their own, each a shell
/// comment so that none of them reads as a command.
std::string wrapCommandRow(const std::string& line, std::size_t width) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indent);
    if (displayWidth(line) <= width || gap == std::string::npos || goesOn(line))
        return wrapCommand(line, width, false);
    const std::size_t start = line.find_first_not_of(' ', gap);
    if (start == std::string::npos)
        return wrapCommand(line.substr(0, gap), width, false);
    std::string result = wrapCommand(line.substr(0, gap), width, false);
    const std::size_t commentIndent = std::min(indent + 2, width / 3);
    const std::string prefix = std::string(commentIndent, ' ') + "# ";
    const std::size_t room = width > prefix.size() + 4 ? width - prefix.size() : 4;
    std::istringstream comment(wrapLine(line.substr(start), room, 0, false));
    for (std::string part; std::getline(comment, part);)
        result += prefix + part + "\n";
    return result;
}

/// Each line of `text` wrapped to `width`.
std::string wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) {
        if (!lines.empty() && joinsParagraph(lines.back(), line))
            lines.back() += " " + line;
        else
            lines.push_back(line);
    }
    std::string result;
    bool carriedOn = false;
    for (const std::string& line : lines) {
        const bool command = isCommand(line, carriedOn);
        result += !command    ? wrapLine(line, width, continuationColumn(line, width), false)
                  : carriedOn ? wrapCommand(line, width, true)
                              : wrapCommandRow(line, width);
        carriedOn = command && goesOn(line);
    }
    return result;
}

} // namespace

HelpFormatter::HelpFormatter(std::size_t width) : width_(std::max<std::size_t>(width, 8)) {
    column_width(descriptionColumnFor(width_));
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
            row(out, descriptionColumnFor(width_), optionLabel(*option), option->get_description());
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
            row(out, descriptionColumnFor(width_), sub->get_name(), sub->get_description());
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
