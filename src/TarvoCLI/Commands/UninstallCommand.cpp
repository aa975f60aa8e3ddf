#include "TarvoCLI/Commands/UninstallCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/ShellQuote.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

#include <system_error>

namespace tarvo {

void UninstallCommand::configure(CLI::App&) {}

int UninstallCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    const auto target = environment.linkFolder / "tarvo";
    const auto targetText = sanitizeForTerminal(target.string());

    std::error_code error;
    if (!std::filesystem::exists(target, error)) {
        terminal.alert(AlertKind::warning, TerminalText("CLI is not installed at ") << targetText);
        return 0;
    }
    // Only a link that leads to this program's executable is ours to remove.
    auto executable = environment.executablePath();
    auto destination = std::filesystem::read_symlink(target, error);
    if (error || !executable || destination != *executable) {
        terminal.alert(AlertKind::warning, TerminalText("A file already exists at ") << targetText);
        terminal.print(TerminalText("It is not the link that ")
                       << command("tarvo install") << " made; remove it manually if it should go");
        return 1;
    }
    std::filesystem::remove(target, error);
    if (error) {
        terminal.print(danger("Failed to remove symlink: " + error.message()));
        terminal.print(TerminalText("Try running with sudo: ")
                       << command("sudo rm " + sanitizeForTerminal(shellQuoted(target.string()))));
        return 1;
    }
    terminal.alert(AlertKind::success, TerminalText("Uninstalled from ") << primary(targetText));
    return 0;
}

} // namespace tarvo
