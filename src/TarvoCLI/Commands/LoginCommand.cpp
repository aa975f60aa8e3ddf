/*
 * Signs the user in from two prompts, one for the e-mail address and one for the password. The
 * whole exchange sits in one try block, so a failure while setting up, asking or logging in prints
 * one line and returns 1.
 */
#include "TarvoCLI/Commands/LoginCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void LoginCommand::configure(CLI::App&) {}

int LoginCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    try {
        auto container = environment.makeContainer();
        container->requestTokens()->signingIn();
        auto email = terminal.ask("Email", "What is your email address?");
        auto password = SecretText(terminal.askSecret("Password", "What is your password?"));
        User user;
        // The callback fills user by reference, which makes the name available to the greeting. If
        // login throws, the greeting is skipped.
        terminal.progress({"Logging in", "Logged in successfully", "Failed to login"},
                          [&](ProgressStep&) { user = container->authController()->login(email, password); });
        terminal.alert(AlertKind::success, TerminalText("Welcome back, ")
                                               << primary(sanitizeForTerminal(user.name)) << "!");
        return 0;
    } catch (const std::exception& failure) {
        terminal.print(danger(std::string("Login failed: ") + sanitizeForTerminal(failure.what(), true)));
        return 1;
    }
}

} // namespace tarvo
