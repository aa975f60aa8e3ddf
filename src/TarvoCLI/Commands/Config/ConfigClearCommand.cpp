/*
 * Takes one bundle identifier and overwrites the release settings stored under it with nothing,
 * then reports the outcome through the exit status. The service and the keychain are not touched
 * here.
 */
#include "TarvoCLI/Commands/Config/ConfigClearCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void ConfigClearCommand::configure(CLI::App& app) {
    app.add_option("-b,--bundle-id", bundleId_, "Bundle identifier of the app")->required();
}

int ConfigClearCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    try {
        // An empty optional stands for "no record". Opening the settings sits inside the try as
        // well, so its failure is also reported as "Failed to clear".
        environment.openSettings()->setReleaseSettings(std::nullopt, bundleId_);
    } catch (const std::exception& failure) {
        ServiceCommandSupport::printFailure(terminal, "Failed to clear: ", failure);
        return 1;
    }
    terminal.alert(AlertKind::success, TerminalText("Cleared release settings for ")
                                           << primary(sanitizeForTerminal(bundleId_)));
    return 0;
}

} // namespace tarvo
