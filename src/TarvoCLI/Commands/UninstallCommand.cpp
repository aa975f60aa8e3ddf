/*
 * Removes the "tarvo" link from the link folder once InstalledLink has classified what stands
 * there against the running executable. An absent or dangling link brings a warning and status 0,
 * anything foreign is left alone with status 1, and a link to this or another copy is removed. A
 * removal that fails also ends with 1 and shows the command to try by hand.
 */
#include "TarvoCLI/Commands/UninstallCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/InstalledLink.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

#include <system_error>

namespace tarvo {

void UninstallCommand::configure(CLI::App&) {}

int UninstallCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    const auto target = environment.linkFolder / "tarvo";
    const auto targetText = sanitizeForTerminal(target.string());

    auto removal = command(sanitizeForTerminal(InstalledLink::removalCommand(target)));
    switch (InstalledLink::at(target, environment.executablePath())) {
    case InstalledLink::Kind::absent:
    case InstalledLink::Kind::dangling:
        terminal.alert(AlertKind::warning, TerminalText("CLI is not installed at ") << targetText);
        return 0;
    case InstalledLink::Kind::foreign:
        // Only a link to a copy of this program is ours to remove; say how to remove anything else.
        terminal.alert(AlertKind::warning, TerminalText("A file already exists at ") << targetText);
        terminal.print(
            TerminalText("It is not a link to tarvo, so it was left alone. To remove it anyway, run ")
            << removal);
        return 1;
    // A link to another copy of the program counts as ours too, so both kinds go on to the
    // removal.
    case InstalledLink::Kind::running:
    case InstalledLink::Kind::otherCopy:
        break;
    }
    std::error_code error;
    // Deletes the link itself, not the program it points to. If the link vanished since the check,
    // this sets no error and the run reports success.
    std::filesystem::remove(target, error);
    if (error) {
        terminal.print(danger("Failed to remove symlink: " + error.message()));
        terminal.print(TerminalText("Try running with sudo: ") << removal);
        return 1;
    }
    terminal.alert(AlertKind::success, TerminalText("Uninstalled from ") << primary(targetText));
    return 0;
}

} // namespace tarvo
