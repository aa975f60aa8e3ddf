#pragma once

// The texts of usage errors (status 64): what the parser found, said in the user's words, with
// the usage of the command concerned and where its help is.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::UsageError {

/// The message of a parse failure at `node` (the deepest command the parse reached) for the
/// words `arguments`: an unknown command of a group names the group's commands; unexpected
/// words come in the order typed. An option the command does not know comes before any other
/// complaint, since the parser may have taken its value for an argument.
std::string message(const CLI::ParseError& failure, const CLI::App& node,
                    const std::vector<std::string>& arguments);

/// "Unexpected arguments: ..." for words no command takes, in the order typed; an option's
/// value (the next word, what follows "=", what is joined to a short name) is never shown.
std::string unexpected(const std::vector<std::string>& words);

/// "Unknown command 'lst'. Valid commands: ..." for a word that names no command of `group`.
std::string unknownCommand(const std::string& name, const CLI::App& group);

/// A value joined to a short option ("-bcom.x"). The parser would take it, but a short option's
/// value is the next word: this gives the message for the first such argument, or nothing.
std::optional<std::string> joinedShortValue(const std::vector<std::string>& arguments, const CLI::App& node);

/// An option typed with a typographic dash in place of "--" or "-" ("—s3-bucket", what "smart
/// dashes" make of "--"): the parser takes it for an argument, and the next word, its value,
/// with it. This gives the message for the first such word, naming the option only, or nothing.
std::optional<std::string> typographicDash(const std::vector<std::string>& arguments);

/// What goes to standard error: "Error: ", the message, the node's usage and a pointer to its help.
std::string report(const std::string& message, const CLI::App& node);

} // namespace tarvo::UsageError
