#include "TarvoCLI/Commands/Apps/AppsDeleteCommand.hpp"

#include "BuildConfig.hpp"
#include "KeyChain/KeyChainStore.hpp"
#include "Platform/Log.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/PromptError.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

namespace {

/// Runs one clean-up step; a failure is logged and otherwise ignored.
template <typename Step> void ignoringFailure(const char* what, Step step) {
    try {
        step();
    } catch (const std::exception& failure) {
        Log("apps").info("Could not remove the {}: {}", what, failure.what());
    }
}

std::string named(const std::string& name, const std::string& bundleIdentifier) {
    return "\"" + name + "\" (" + bundleIdentifier + ")";
}

} // namespace

void AppsDeleteCommand::configure(CLI::App& app) {
    addBundleIdOption(app, bundleId_);
    addYesFlag(app, yes_);
}

int AppsDeleteCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    std::shared_ptr<StorageControllerProtocol> settings = environment.openSettings();
    std::shared_ptr<KeyChainStore> keyChain = environment.openKeyChain();
    auto container = environment.makeContainer();
    ServerAppRepository serverApps = AppRepositories::server(container->apiClient());
    LocalAppRepository localApps(settings, keyChain);

    std::optional<ServerApp> serverApp;
    // Why the lookup could not tell whether the service hosts the app, when nobody (or a refused
    // sign-in) asked: a self-hosted app may still go, but not the key a hosted one would need.
    std::optional<std::string> hostingUnknown;
    try {
        serverApp = serverApps.fetch(bundleId_);
    } catch (const std::exception& failure) {
        if (failureMeansSignedOut(*container, failure)) {
            hostingUnknown = signedOutCause(*container, failure);
        } else if (!failureMeansNoServiceApp(failure)) {
            // Any other failure leaves it unknown whether the service hosts the app, so nothing
            // is chosen.
            printFailure(terminal, "Could not check whether the Tarvo service hosts " + bundleId_ + ": ",
                         failure);
            return 1;
        }
    }
    const std::optional<LocalApp> localApp = localApps.fetchStored(bundleId_);
    if (!serverApp && !localApp) {
        printError(terminal, hostingUnknown ? "App not found: no self-hosted app " + bundleId_ +
                                                  " is stored on this computer, and " + *hostingUnknown +
                                                  ", so whether the Tarvo service hosts it is not known. Run "
                                                  "`tarvo login` to delete a Tarvo-hosted app."
                                            : "App not found: " + bundleId_);
        return 1;
    }

    bool deleteLocal = !serverApp;
    if (serverApp && localApp) {
        // Asked even with --yes: the flag skips the confirmation, not the choice of which app goes.
        const std::string which = "App " + bundleId_ + " exists in both. Which would you like to delete?";
        if (!terminal.interactive()) {
            printError(terminal, which + " Run the command in a terminal to choose.");
            return 1;
        }
        try {
            deleteLocal = terminal.choose("", which,
                                          {"Tarvo-hosted (" + serverApp->name + ")",
                                           "Local S3 (" + localApp->name + ")"}) == 1;
        } catch (const PromptError& failure) {
            printError(terminal, failure.what());
            return 1;
        }
    }

    const std::string question =
        deleteLocal ? "Delete " + named(localApp->name, localApp->bundleIdentifier) +
                          "? This removes local config and credentials."
                    : "Delete Tarvo-hosted app " + named(serverApp->name, serverApp->bundleIdentifier) +
                          "? This permanently removes the app and all its related data from " +
                          build::serviceDomain + ".";
    if (std::optional<int> status = confirmRemoval(terminal, yes_, question))
        return *status;

    if (!deleteLocal) {
        try {
            serverApps.remove(*serverApp);
        } catch (const serviceOutcome::OutcomeUnknown& unknown) {
            printError(terminal, unknown.summary() +
                                     " Check with `tarvo apps list`, and run `tarvo apps delete -b " +
                                     bundleId_ + "` again if it is still listed.");
            return 1;
        } catch (const std::exception& failure) {
            printFailure(terminal, "Failed to delete: ", failure);
            return 1;
        }
        terminal.alert(AlertKind::success, TerminalText("Deleted Tarvo-hosted app ")
                                               << primary(sanitizeForTerminal(serverApp->name)));
        return 0;
    }

    try {
        localApps.remove(*localApp);
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to delete: ", failure);
        return 1;
    }
    const bool keyKept = cleanUp(*keyChain, *settings, localApps, serverApp || hostingUnknown);
    terminal.alert(AlertKind::success, TerminalText("Deleted ")
                                           << primary(sanitizeForTerminal(localApp->name)));
    if (keyKept && hostingUnknown)
        printNote(terminal, "The update key of " + bundleId_ + " stays in the keychain: " + *hostingUnknown +
                                ", so it is not known whether the Tarvo service hosts an app under this "
                                "identifier, whose installed copies check every update against that key.");
    return 0;
}

bool AppsDeleteCommand::cleanUp(KeyChainStore& keyChain, StorageControllerProtocol& settings,
                                const LocalAppRepository& apps, bool serviceMayHostTheApp) const {
    // The keys and settings belong to the bundle identifier, not to one stored entry: another
    // entry of the same identifier still needs them.
    if (apps.fetchStored(bundleId_))
        return false;
    ignoringFailure("S3 credentials", [&] { keyChain.deleteS3Credentials(bundleId_); });
    // Installed copies of the service's app check every update against this key: without it no
    // later update of that app could be signed so that they accept it. Only the service's word
    // that it hosts no such app lets it go.
    if (!serviceMayHostTheApp)
        ignoringFailure("update key", [&] { keyChain.deleteSparklePrivateKey(bundleId_); });
    ignoringFailure("release settings", [&] { settings.setReleaseSettings(std::nullopt, bundleId_); });
    return serviceMayHostTheApp;
}

} // namespace tarvo
