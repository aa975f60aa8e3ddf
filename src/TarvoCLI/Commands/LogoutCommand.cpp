#include "TarvoCLI/Commands/LogoutCommand.hpp"

#include "KeyChain/KeychainError.hpp"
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
        std::optional<std::string> keychainUnavailable;
        terminal.progress({"Logging out", "Logged out successfully", "Failed to logout"}, [&](ProgressStep&) {
            try {
                container->authController()->logout();
            } catch (const KeychainError& error) {
                // The account is signed out here and the service was told; a keychain that no
                // program can reach now holds no token that any command could use.
                if (error.kind() != KeychainError::Kind::interactionNotAllowed)
                    throw;
                keychainUnavailable = error.what();
            }
        });
        terminal.alert(AlertKind::success, "You have been logged out.");
        if (keychainUnavailable)
            terminal.printError(warning(
                "Warning: no token was removed from the keychain. " + *keychainUnavailable +
                " If a token is kept in a keyring that is locked or not running now, run `tarvo logout` "
                "again once it is available."));
        return 0;
    } catch (const std::exception& failure) {
        terminal.print(danger(std::string("Failed to logout: ") + sanitizeForTerminal(failure.what(), true)));
        return 1;
    }
}

} // namespace tarvo
