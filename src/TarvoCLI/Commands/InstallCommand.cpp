#include "TarvoCLI/Commands/InstallCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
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
    auto sudoHint = [&] {
        terminal.print(TerminalText("Try running with sudo: ") << command(
                           "sudo " + sanitizeForTerminal(shellQuoted(executable->string())) + " install"));
    };

    std::error_code error;
    if (std::filesystem::exists(target, error)) {
        auto destination = std::filesystem::read_symlink(target, error);
        if (!error && destination == *executable) {
            terminal.alert(AlertKind::success, TerminalText("Already installed at ") << targetText);
            return 0;
        }
        terminal.alert(AlertKind::warning, TerminalText("A file already exists at ") << targetText);
        terminal.print(TerminalText("Run ") << command("tarvo uninstall") << " first or remove it manually");
        return 1;
    }

    if (!std::filesystem::exists(environment.linkFolder, error)) {
        std::filesystem::create_directories(environment.linkFolder, error);
        if (error) {
            terminal.print(danger("Failed to create directory: " + error.message()));
            sudoHint();
            return 1;
        }
    }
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
