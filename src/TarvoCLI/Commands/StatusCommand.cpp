/*
 * Prints two blocks, the sign-in state and then the installed copies of the program. The first
 * weighs a stored user, a token in the environment and a problem reported by the request tokens;
 * the second lists what the environment finds. Being signed out or not installed is an answer here
 * and not a failure, so both returns give status 0.
 */
#include "TarvoCLI/Commands/StatusCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/EnvironmentTokenController.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void StatusCommand::configure(CLI::App&) {}

int StatusCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();

    terminal.print(primary("Authentication"));
    const std::optional<User> user = container->authController()->user();
    // TARVO_TOKEN signs every request of this run in, whether or not an account is stored.
    const bool environmentToken =
        EnvironmentTokenController(nullptr, environment.variables).hasEnvironmentToken();
    // The conditional binds looser than ||, so this reads (user || environmentToken) ? problem() :
    // nothing. With neither a user nor a token the request tokens are not asked, and the last
    // branch below says "Not logged in".
    auto problem = user || environmentToken ? container->requestTokens()->problem() : std::nullopt;
    if (!user && environmentToken)
        terminal.print(TerminalText("  ") << (problem ? warning(sanitizeForTerminal(*problem))
                                                      : TerminalText("Using the token in TARVO_TOKEN")));
    else if (user && problem) {
        // Signed in on paper only: every service command would be refused.
        terminal.print(TerminalText("  ") << warning(sanitizeForTerminal(*problem)));
    } else if (user)
        terminal.print(TerminalText("  Logged in as ") << primary(sanitizeForTerminal(user->email)));
    else
        terminal.print(TerminalText("  ") << muted("Not logged in"));
    terminal.print("");

    terminal.print(primary("CLI Installation"));
    auto copies = environment.findInstalledCopies();
    if (copies.empty()) {
        terminal.print(TerminalText("  ") << muted("Not installed"));
        terminal.print(TerminalText("  Run ") << command("tarvo install") << " to install");
        return 0;
    }
    terminal.print("  Installed");
    // Each line shows where a copy was found and what that path resolves to.
    for (const auto& copy : copies)
        terminal.print("    " + sanitizeForTerminal(copy.path.string()) + " -> " +
                       sanitizeForTerminal(copy.resolvedPath.string()));
    return 0;
}

} // namespace tarvo
