/*
 * Prints the name and email of the user the auth controller holds, after fetching it again when
 * --refresh was given. Without such a user, the output depends on whether the environment supplies
 * a token. A failed refresh is reported and sets the exit status, but the rest still runs.
 */
#include "TarvoCLI/Commands/WhoamiCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/EnvironmentTokenController.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void WhoamiCommand::configure(CLI::App& app) {
    // CLI11 keeps a reference to refresh_ and writes it while parsing, so this object must outlive
    // the parse, and run reads the result afterwards.
    app.add_flag("--refresh", refresh_, "Refresh user data from server");
}

int WhoamiCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    auto& auth = *container->authController();
    int status = 0;
    if (refresh_) {
        try {
            auth.fetchUser();
        } catch (const std::exception& failure) {
            terminal.print(
                danger(std::string("Failed to refresh: ") + sanitizeForTerminal(failure.what(), true)));
            status = 1;
        }
    }
    // Read after the refresh, so a successful fetch can show here; after a failed one, whatever
    // user the controller still holds is printed.
    if (const std::optional<User> user = auth.user()) {
        terminal.print(TerminalText("Name:   ") << primary(sanitizeForTerminal(user->name)));
        terminal.print(TerminalText("Email:  ") << primary(sanitizeForTerminal(user->email)));
    } else if (EnvironmentTokenController(nullptr, environment.variables).hasEnvironmentToken()) {
        // Requests go out with the variable's token; only the account's details are not stored.
        terminal.print("Using the token in TARVO_TOKEN; no account details are stored.");
        terminal.print(TerminalText("Run ") << command("tarvo whoami --refresh") << " to fetch them");
    } else {
        terminal.alert(AlertKind::warning, "Not logged in");
        terminal.print(TerminalText("Run ") << command("tarvo login") << " to authenticate");
    }
    // Only a failed refresh gives 1: "Not logged in" on its own still ends with 0.
    return status;
}

} // namespace tarvo
