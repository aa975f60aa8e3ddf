#include "TarvoCLI/Commands/LogoutCommand.hpp"

#include "Platform/Wording.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

#include <cctype>

namespace tarvo {

void LogoutCommand::configure(CLI::App&) {}

int LogoutCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    try {
        auto container = environment.makeContainer();
        AuthController::SignOutOutcome outcome;
        try {
            terminal.progress({"Logging out", "Logged out successfully", "Failed to logout"},
                              [&](ProgressStep& step) {
                                  outcome = container->authController()->signOut();
                                  // A token that still works is no sign-out: no "logged out".
                                  if (!outcome.revoked || outcome.unreadableKept > 0)
                                      step.finish(false, "Signed out on this computer only");
                              });
        } catch (const AuthController::SessionKept& kept) {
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
        if (outcome.revoked && outcome.unreadableKept == 0) {
            terminal.alert(AlertKind::success, "You have been logged out.");
            return 0;
        }
        if (outcome.revoked) {
            terminal.printError(warning(
                "This computer is signed out and the service ended its token, but " +
                std::to_string(outcome.unreadableKept) +
                " kept sign-out item(s) in the keychain were written by a newer version of Tarvo or are "
                "damaged: a token in them may still work until it expires. Run `tarvo logout` with the "
                "version that wrote them to end them."));
            return 1;
        }
        const std::string problem = sanitizeForTerminal(*outcome.problem, true);
        if (outcome.pending) {
            std::string reason = wording::sentence(problem);
            reason.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(reason.front())));
            terminal.printError(warning(
                std::string(outcome.unknown
                                ? "This computer is signed out, but the service gave no answer to ending its "
                                  "token, so it may still accept it. "
                                : "This computer is signed out, but the service did not end its token, so it "
                                  "still accepts it. ") +
                reason + " Run `tarvo logout` again when online to end it."));
        } else {
            terminal.printError(warning("Warning: the service could not be told to end the session (" +
                                        problem +
                                        "). The token is no longer stored on this computer; the service "
                                        "accepts it until it expires."));
        }
        return 1;
    } catch (const std::exception& failure) {
        terminal.print(danger(std::string("Failed to logout: ") + sanitizeForTerminal(failure.what(), true)));
        return 1;
    }
}

} // namespace tarvo
