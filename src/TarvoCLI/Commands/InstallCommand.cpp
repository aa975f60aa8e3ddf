/*
 * Links the running executable as "tarvo" in the link folder. The run is a chain of checks that
 * each end it early: a copy found at another path, an executable path that cannot be determined,
 * or an item already at the link path. Only a free link path reaches the filesystem changes, so an
 * existing item is neither replaced nor removed. The exit code is 0 when the link was made or a
 * copy is already there, and 1 otherwise.
 */
#include "TarvoCLI/Commands/InstallCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/InstalledLink.hpp"
#include "TarvoCLI/Support/ShellQuote.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

#include <system_error>

namespace tarvo {

void InstallCommand::configure(CLI::App&) {}

int InstallCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    const auto target = environment.linkFolder / "tarvo";
    const auto targetText = sanitizeForTerminal(target.string());

    for (const auto& copy : environment.findInstalledCopies()) {
        // The link path itself is passed over, because what lies there is sorted more finely by
        // the switch below.
        if (copy.path == target)
            continue;
        terminal.alert(AlertKind::success, TerminalText("tarvo is already available at ")
                                               << sanitizeForTerminal(copy.path.string()));
        terminal.print("Nothing to do.");
        return 0;
    }

    auto executable = environment.executablePath();
    if (!executable) {
        terminal.print(danger("Could not determine executable path"));
        return 1;
    }
    // Shows the executable's full path, since the name "tarvo" may not be reachable yet; it is
    // quoted for the shell before it is made fit for the terminal.
    auto sudoHint = [&] {
        terminal.print(TerminalText("Try running with sudo: ") << command(
                           "sudo " + sanitizeForTerminal(shellQuoted(executable->string())) + " install"));
    };

    // Every kind but absent returns, so the code after the switch can count on a free target.
    switch (InstalledLink::at(target, executable)) {
    case InstalledLink::Kind::absent:
        break;
    case InstalledLink::Kind::running:
        terminal.alert(AlertKind::success, TerminalText("Already installed at ") << targetText);
        return 0;
    case InstalledLink::Kind::otherCopy:
        // `uninstall` removes a link to any copy of this program, so it is the way out here.
        terminal.alert(AlertKind::warning, TerminalText("A file already exists at ") << targetText);
        terminal.print(TerminalText("Run ") << command("tarvo uninstall") << " first or remove it manually");
        return 1;
    case InstalledLink::Kind::dangling:
    case InstalledLink::Kind::foreign:
        // Not ours: `uninstall` leaves it alone, so only removing it by hand clears the way.
        terminal.alert(AlertKind::warning, TerminalText("A file already exists at ") << targetText);
        terminal.print(TerminalText("It is not a link to tarvo. If it should go, run ")
                       << command(sanitizeForTerminal(InstalledLink::removalCommand(target)))
                       << " and install again");
        return 1;
    }

    std::error_code error;
    // When this test itself fails it yields false, and create_directories then puts its own result
    // into the error, so that result is the one reported.
    if (!std::filesystem::exists(environment.linkFolder, error)) {
        std::filesystem::create_directories(environment.linkFolder, error);
        if (error) {
            terminal.print(danger("Failed to create directory: " + error.message()));
            sudoHint();
            return 1;
        }
    }
    // Creating a link fails if the path has been taken since the check, so a late arrival is
    // reported and not overwritten.
    std::filesystem::create_symlink(*executable, target, error);
    if (error) {
        terminal.print(danger("Failed to create symlink: " + error.message()));
        sudoHint();
        return 1;
    }
    terminal.alert(AlertKind::success, TerminalText("Installed to ") << primary(targetText));
    terminal.print(TerminalText("You can now run ") << command("tarvo") << " from anywhere");
    return 0;
}

} // namespace tarvo
