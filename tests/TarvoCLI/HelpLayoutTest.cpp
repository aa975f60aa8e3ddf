// Help as a person reads it in a terminal of any width: the real program in a pseudo-terminal.

#include "Platform/Unicode.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <set>
#include <sstream>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// The help of `arguments` as a terminal of `columns` shows it, one entry a line.
std::vector<std::string> helpAt(const std::vector<std::string>& arguments, unsigned short columns) {
    std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    PseudoTerminalChild terminal(argv, {.setEnvironment = {{"NO_COLOR", "1"}}}, std::nullopt, columns);
    EXPECT_EQ(terminal.wait(std::chrono::seconds(60)), 0);
    std::vector<std::string> lines;
    std::istringstream screen(terminal.screen());
    for (std::string line; std::getline(screen, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

/// The commands of the examples, as a shell reads them: a backslash at a line's end joins the
/// next line, a "#" begins a comment, and a description beside a command (after a gap of two
/// blanks or more on a command's first line) is no part of it. Runs of blanks count as one.
std::set<std::string> examples(const std::vector<std::string>& lines) {
    std::string shell;
    bool carriedOn = false;
    for (std::string line : lines) {
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        if (!carriedOn && line.compare(indent, 6, "tarvo ") == 0)
            if (const std::size_t gap = line.find("  ", indent);
                gap != std::string::npos && !line.ends_with("\\"))
                line.resize(gap);
        if (!carriedOn && line.compare(indent, 1, "#") == 0)
            line.clear();
        carriedOn = line.ends_with("\\");
        shell += carriedOn ? line.substr(0, line.size() - 1) : line + "\n";
    }
    std::set<std::string> commands;
    std::istringstream text(shell);
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::string word;
        std::string command;
        while (words >> word)
            command += (command.empty() ? "" : " ") + word;
        if (command.starts_with("tarvo "))
            commands.insert(command);
    }
    return commands;
}

} // namespace

TEST(HelpLayout, FitsEveryTerminalWidthAndKeepsEveryExampleOneCommand) {
    const std::vector<std::vector<std::string>> helps = {{"--help"},
                                                         {"setup", "--help"},
                                                         {"release", "--help"},
                                                         {"config", "set", "--help"},
                                                         {"apps", "--help"}};
    for (const auto& arguments : helps) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const std::set<std::string> wide = examples(helpAt(arguments, 250));
        ASSERT_FALSE(wide.empty());
        for (unsigned short columns : {12, 30, 80}) {
            SCOPED_TRACE(columns);
            const std::vector<std::string> lines = helpAt(arguments, columns);
            for (const std::string& line : lines)
                EXPECT_LE(displayWidth(line), columns) << "\"" << line << "\"";
            EXPECT_EQ(examples(lines), wide) << "an example split so that it reads as other commands";
            // Prose fills its lines: the next line's first word would not have fitted on a line
            // that goes on into it (a hand-broken sentence leaves one-word lines behind).
            for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                const std::string& line = lines[i];
                const std::string& next = lines[i + 1];
                const bool prose = !line.empty() && line.front() != ' ' && !line.ends_with(":") &&
                                   !line.ends_with("\\") && !line.starts_with("tarvo ");
                const std::size_t digits = next.find_first_not_of("0123456789");
                const bool listItem = next.starts_with("- ") || (digits != std::string::npos && digits > 0 &&
                                                                 next.compare(digits, 2, ". ") == 0);
                if (!prose || next.empty() || next.front() == ' ' || listItem || next.starts_with("USAGE:") ||
                    next.starts_with("tarvo "))
                    continue;
                const std::string firstWord = next.substr(0, next.find(' '));
                EXPECT_GT(displayWidth(line) + 1 + displayWidth(firstWord), columns)
                    << "\"" << line << "\" could have taken \"" << firstWord << "\"";
            }
        }
    }
}
