#include "TarvoCLI/Commands/RegisterCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void RegisterCommand::configure(CLI::App&) {}

int RegisterCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    try {
        auto container = environment.makeContainer();
        container->requestTokens()->signingIn();
        auto name = terminal.ask("Name", "What is your name?");
        auto email = terminal.ask("Email", "What is your email address?");
        auto password = SecretText(terminal.askSecret("Password", "Choose a password"));
        User user;
        terminal.progress(
            {"Creating account", "Account created successfully", "Failed to create account"},
            [&](ProgressStep&) { user = container->authController()->registerUser(email, password, name); });
        terminal.alert(AlertKind::success, TerminalText("Welcome, ")
                                               << primary(sanitizeForTerminal(user.name))
                                               << "! Your account has been created.");
        return 0;
    } catch (const std::exception& failure) {
        terminal.print(
            danger(std::string("Registration failed: ") + sanitizeForTerminal(failure.what(), true)));
        return 1;
    }
}

} // namespace tarvo
