/*
 * Signs out and reports how complete that was. Three endings are kept apart: signed out in full,
 * signed out on this computer with something left over, and not signed out at all. Only the first
 * returns 0, so a script can tell it from the others.
 */
#include "TarvoCLI/Commands/LogoutCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void LogoutCommand::configure(CLI::App&) {}

int LogoutCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    try {
        auto container = environment.makeContainer();
        AuthController::SignOutOutcome outcome;
        try {
            // The success line stands only if the token was revoked and nothing unreadable was
            // kept. With revoked true and unreadableKept at 1, for example, the step is finished
            // as not successful.
            terminal.progress({"Logging out", "Logged out successfully", "Failed to logout"},
                              [&](ProgressStep& step) {
                                  outcome = container->authController()->signOut();
                                  // A token that still works is no sign-out: no "logged out".
                                  if (!outcome.revoked || outcome.unreadableKept > 0)
                                      step.finish(false, "Signed out on this computer only");
                              });
        } catch (const AuthController::SessionKept& kept) {
            // This case is caught ahead of the general one because its message is enough by
            // itself. The advice about the keychain printed below would not belong to it.
            terminal.print(
                danger(std::string("Failed to logout: ") + sanitizeForTerminal(kept.what(), true)));
            return 1;
        } catch (const std::exception& failure) {
            // A token that may still be stored is a session that still works: no "logged out".
            terminal.print(
                danger(std::string("Failed to logout: ") + sanitizeForTerminal(failure.what(), true)));
            terminal.printError(
                warning("The API token could not be removed from the keychain, so you are still "
                        "signed in. Run `tarvo logout` again once the keychain is available."));
            return 1;
        }
        // The problem text is cleaned before notice is called, as the notice is printed further
        // down without cleaning of its own.
        if (outcome.problem)
            outcome.problem = sanitizeForTerminal(*outcome.problem, true);
        const std::optional<std::string> notice = outcome.notice();
        // No notice means nothing is left to tell, and only then is the user told that they are
        // logged out.
        if (!notice) {
            terminal.alert(AlertKind::success, "You have been logged out.");
            return 0;
        }
        terminal.printError(warning(*notice));
        return 1;
    } catch (const std::exception& failure) {
        terminal.print(danger(std::string("Failed to logout: ") + sanitizeForTerminal(failure.what(), true)));
        return 1;
    }
}

} // namespace tarvo
