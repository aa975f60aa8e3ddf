#include "TarvoCLI/Commands/UsageError.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/HelpFormatter.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tarvo::UsageError {

namespace {

std::string joined(const std::vector<std::string>& words, const std::string& separator) {
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

std::vector<std::string> commandNames(const CLI::App& node) {
    std::vector<std::string> names;
    for (const auto* sub : node.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); }))
        names.push_back(sub->get_name());
    return names;
}

bool looksLikeOption(const std::string& word) { return word.size() > 1 && word.front() == '-'; }

/// An option's name as this program spells them: "--" and lower-case words, or "-" and a letter.
bool isOptionName(std::string_view word) {
    if (word.size() == 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1])))
        return true;
    if (word.size() < 3 || !word.starts_with("--"))
        return false;
    return std::all_of(word.begin() + 2, word.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

/// The unexpected words as given, but never the value of an option the command does not know
/// (the word after it, what follows its "=", or what is joined to a short one): a misspelt
/// secret option carries a secret, which may well begin with "-" itself.
std::vector<std::string> shownWords(const std::vector<std::string>& words) {
    std::vector<std::string> shown;
    bool afterOption = false;
    for (const auto& word : words) {
        const std::string name = word.starts_with("--") ? word.substr(0, word.find('=')) : word.substr(0, 2);
        // After an option without its value, only a word that can be nothing but an option
        // name is one: "-wJalr…" is the value, not "-w" with more joined to it.
        if (afterOption && !isOptionName(word.starts_with("--") ? name : word)) {
            afterOption = false; // its value
        } else if (looksLikeOption(word)) {
            shown.push_back(name);
            afterOption = name == word;
        } else {
            shown.push_back(word);
            afterOption = false;
        }
    }
    return shown;
}

/// The options among `arguments` that `node` does not know, by name only, never with a value.
std::vector<std::string> unknownOptions(const std::vector<std::string>& arguments, const CLI::App& node) {
    std::vector<std::string> unknown;
    enum class Next { word, knownValue, unknownValue } next = Next::word;
    for (const auto& word : arguments) {
        if (word == "--")
            break;
        const Next expected = std::exchange(next, Next::word);
        if (expected == Next::knownValue)
            continue;
        const std::string name = word.starts_with("--") ? word.substr(0, word.find('=')) : word.substr(0, 2);
        if (expected == Next::unknownValue && !isOptionName(word.starts_with("--") ? name : word))
            continue;
        // "-5" is a negative number, not an option.
        if (!looksLikeOption(word) || std::isdigit(static_cast<unsigned char>(word[1])))
            continue;
        if (const auto* option = node.get_option_no_throw(name)) {
            if (option->get_expected_max() > 0 && name == word)
                next = Next::knownValue;
            continue;
        }
        unknown.push_back(name);
        if (name == word)
            next = Next::unknownValue;
    }
    return unknown;
}

} // namespace

std::string message(const CLI::ParseError& failure, const CLI::App& node,
                    const std::vector<std::string>& arguments) {
    if (dynamic_cast<const CLI::ExtrasError*>(&failure) == nullptr) {
        if (const auto unknown = unknownOptions(arguments, node); !unknown.empty())
            return (unknown.size() == 1 ? "Unexpected argument: " : "Unexpected arguments: ") +
                   joined(unknown, " ");
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&failure) != nullptr) {
        // The words left over anywhere on the way to the command: an unknown option given before
        // the subcommand stays with the group that met it.
        const CLI::App* top = &node;
        while (top->get_parent() != nullptr)
            top = top->get_parent();
        auto words = top->remaining(true);
        bool group = !commandNames(node).empty();
        if (!words.empty() && group && !looksLikeOption(words.front()))
            return unknownCommand(words.front(), node);
        if (!words.empty())
            return unexpected(words);
    }
    // "--bundle-id: 1 required TEXT missing": the parser's type name says nothing to a user.
    std::string text = failure.what();
    auto colon = text.find(": ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&failure) != nullptr && colon != std::string::npos &&
        text.find(" required ", colon) != std::string::npos && text.ends_with(" missing")) {
        auto name = text.substr(0, colon);
        if (const auto* option = node.get_option_no_throw(name))
            name = option->get_positional() ? HelpFormatter::placeholder(*option)
                                            : name + " " + HelpFormatter::placeholder(*option);
        return "Missing value for '" + name + "'";
    }
    // "--status: Active not in {active,trialing}": say which words are taken.
    auto choices = text.find(" not in {");
    if (dynamic_cast<const CLI::ValidationError*>(&failure) != nullptr && colon != std::string::npos &&
        choices != std::string::npos && text.ends_with("}")) {
        auto value = text.substr(colon + 2, choices - colon - 2);
        std::string words;
        for (char c : text.substr(choices + 9, text.size() - choices - 10))
            words += c == ',' ? std::string(", ") : std::string(1, c);
        return text.substr(0, colon) + ": the value '" + value + "' is not one of " + words + ".";
    }
    return text;
}

std::string unexpected(const std::vector<std::string>& words) {
    const auto shown = shownWords(words);
    return (shown.size() == 1 ? "Unexpected argument: " : "Unexpected arguments: ") + joined(shown, " ");
}

std::string unknownCommand(const std::string& name, const CLI::App& group) {
    return "Unknown command '" + name + "'. Valid commands: " + joined(commandNames(group), ", ") + ".";
}

std::optional<std::string> joinedShortValue(const std::vector<std::string>& arguments, const CLI::App& node) {
    for (const auto& argument : arguments) {
        if (argument == "--")
            return std::nullopt;
        if (argument.size() < 3 || argument[0] != '-' || argument[1] == '-')
            continue;
        const auto* option = node.get_option_no_throw(argument.substr(0, 2));
        if (option == nullptr || option->get_expected_max() == 0)
            continue;
        auto value = argument.substr(2);
        std::string text = "Unknown option '" + argument + "'. Give the value as the next word (" +
                           argument.substr(0, 2) + " " + value + ")";
        if (!option->get_lnames().empty())
            text += " or as --" + option->get_lnames().front() + "=" + value;
        return text + ".";
    }
    return std::nullopt;
}

std::optional<std::string> typographicDash(const std::vector<std::string>& arguments) {
    // U+2010 hyphen, U+2011 non-breaking hyphen, U+2012 figure dash, U+2013 en dash, U+2014 em
    // dash, U+2015 horizontal bar and U+2212 minus sign.
    static const std::string_view dashes[] = {"\u2010", "\u2011", "\u2012", "\u2013",
                                              "\u2014", "\u2015", "\u2212"};
    for (const auto& argument : arguments) {
        if (argument == "--")
            return std::nullopt;
        std::string_view rest = argument;
        std::size_t typed = 0;
        for (bool found = true; found;) {
            found = false;
            for (const std::string_view dash : dashes)
                if (rest.starts_with(dash)) {
                    rest.remove_prefix(dash.size());
                    ++typed;
                    found = true;
                }
            while (rest.starts_with("-")) {
                rest.remove_prefix(1);
                found = true;
            }
        }
        if (typed == 0 || rest.empty())
            continue;
        // The name alone: what follows "=" is the value, which may be a secret.
        const std::string name(rest.substr(0, rest.find('=')));
        if (!isOptionName("--" + name))
            continue;
        const std::string shown = name.size() == 1 ? "-" + name : "--" + name;
        return "Unknown option '" + std::string(argument.substr(0, argument.size() - rest.size())) + name +
               "'. Options begin with hyphens typed as such: " + shown + ".";
    }
    return std::nullopt;
}

std::string report(const std::string& message, const CLI::App& node) {
    auto path = CommandTree::path(&node);
    auto formatter = std::dynamic_pointer_cast<HelpFormatter>(node.get_formatter());
    const std::string usage = (formatter ? *formatter : HelpFormatter()).make_usage(&node, path);
    return "Error: " + message + "\n\n" + usage + "  See '" + path + " --help' for more information.\n";
}

} // namespace tarvo::UsageError
