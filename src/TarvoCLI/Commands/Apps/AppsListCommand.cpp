#include "TarvoCLI/Commands/Apps/AppsListCommand.hpp"

#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/SignInTokenProvider.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCLI/Support/TerminalText.hpp"

#include <algorithm>

namespace tarvo {

using namespace ServiceCommandSupport;

int AppsListCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    std::shared_ptr<StorageControllerProtocol> settings = environment.openSettings();
    auto container = environment.makeContainer();

    std::vector<std::vector<std::string>> rows;
    bool serviceFailed = false;
    bool failureReported = false;
    bool signedOut = false;
    std::vector<json::UnreadableEntry> unreadable;
    try {
        json::PartialList<ServerApp> listed = AppRepositories::server(container->apiClient()).listEntries();
        for (const ServerApp& app : listed.readable)
            rows.push_back({app.name, app.bundleIdentifier, "Tarvo", app.appcastURL.text()});
        unreadable = std::move(listed.unreadable);
    } catch (const std::exception& failure) {
        // Without a token, or with one the service refuses, the user is signed out. A user who
        // holds a token is told why it did not serve, and a service that failed is not told as
        // a sign-out.
        serviceFailed = true;
        signedOut = failureMeansSignedOut(*container, failure);
        if (holdsToken(*container)) {
            terminal.printError(warning(sanitizeForTerminal(failure.what(), true)));
            failureReported = true;
        }
    }
    auto localApps = AppRepositories::local(environment, settings);
    bool localFailed = false;
    try {
        for (const LocalApp& app : localApps.listStored())
            rows.push_back({app.name, app.bundleIdentifier, "S3", app.appcastURL().text()});
        // An app this version cannot read is not shown, but the user learns that it is there.
        if (std::optional<std::string> notice = localApps.unreadableNotice())
            terminal.printError(warning(*notice));
    } catch (const std::exception& failure) {
        // Settings that cannot be read are no settings without apps.
        terminal.printError(warning(sanitizeForTerminal(failure.what(), true)));
        localFailed = true;
        failureReported = true;
    }

    if (rows.empty()) {
        printUnreadable(terminal, unreadable, entryNoun::app);
        if (!localFailed && unreadable.empty())
            printNote(terminal, !serviceFailed ? "No apps found. Run `tarvo setup` to get started."
                                : signedOut
                                    ? "No local apps found. Log in to see Tarvo-hosted apps."
                                    : "No local apps found, and Tarvo-hosted apps could not be listed.");
        return failureReported ? 1 : 0;
    }
    terminal.table({"Name", "Bundle ID", "Hosting", "Appcast URL"}, rows);
    // The table leaves out the characters that would change what the terminal shows; the user
    // learns that a name holds more than is shown.
    const bool cleaned = std::any_of(rows.begin(), rows.end(), [](const std::vector<std::string>& row) {
        return std::any_of(row.begin(), row.end(),
                           [](const std::string& cell) { return sanitizeForTerminal(cell) != cell; });
    });
    if (cleaned)
        terminal.printError(
            warning("Some names or bundle IDs hold control characters; they are shown without "
                    "them."));
    printUnreadable(terminal, unreadable, entryNoun::app);
    if (serviceFailed) {
        terminal.write("\n");
        printNote(terminal, signedOut
                                ? "Note: Not logged in. Showing local apps only."
                                : "Note: Tarvo-hosted apps could not be listed. Showing local apps only.");
    }
    // The local apps are listed all the same; a script still learns that the list is not whole.
    return failureReported ? 1 : 0;
}

} // namespace tarvo
