#include "TarvoCLI/Commands/LogoutCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void LogoutCommand::configure(CLI::App&) {}

int LogoutCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    try {
        auto container = environment.makeContainer();
        terminal.progress({"Logging out", "Logged out successfully", "Failed to logout"},
                          [&](ProgressStep&) { container->authController()->logout(); });
        terminal.alert(AlertKind::success, "You have been logged out.");
        return 0;
    } catch (const std::exception& failure) {
        terminal.print(danger(std::string("Failed to logout: ") + sanitizeForTerminal(failure.what(), true)));
        return 1;
    }
}

} // namespace tarvo
