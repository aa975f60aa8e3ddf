/*
 * Creates an account from three answers typed at the terminal and reports one of three endings.
 * Success greets the user with status 0, a thrown error prints its text with status 1, and an
 * unconfirmed outcome prints advice with status 1. The questions come before the progress step, so
 * no prompt appears while the step is running.
 */
#include "TarvoCLI/Commands/RegisterCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"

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
        // Set inside the progress callback and read after it, so the longer advice is printed once
        // the step has ended.
        std::optional<serviceOutcome::OutcomeUnknown> unknown;
        terminal.progress({"Creating account", "Account created successfully", "Failed to create account"},
                          [&](ProgressStep& step) {
                              try {
                                  // Other exceptions leave the callback and reach the outer
                                  // handler, which prints "Registration failed".
                                  user = container->authController()->registerUser(email, password, name);
                              } catch (const serviceOutcome::OutcomeUnknown& notKnown) {
                                  // Not a failure: nobody knows yet whether the account exists.
                                  unknown = notKnown;
                                  // The exception is swallowed here, so the step has to be closed
                                  // by hand as not successful; otherwise nothing in this callback
                                  // would mark the request as unconfirmed.
                                  step.finish(false, "Account creation not confirmed");
                              }
                          });
        // This must come before the greeting: in this case user was never assigned and its name is
        // still the default one.
        if (unknown) {
            terminal.print(danger(sanitizeForTerminal(
                unknown->summary() + " Run `tarvo login` with the same e-mail address and password to find "
                                     "out; if it is refused, run `tarvo register` again.",
                true)));
            return 1;
        }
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
