/*
 * Revokes a whole license, or one device when --activation is given. IDs are parsed before any
 * request is made. The license is then fetched from the app, which proves it is there and supplies
 * the key for the prompt and the product ID the revocation needs. Nothing is changed until
 * confirmRemoval lets the command go on.
 */
#include "TarvoCLI/Commands/Licenses/LicensesRevokeCommand.hpp"

#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/LicensingChanges.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

void LicensesRevokeCommand::configure(CLI::App& app) {
    app.add_option("id", id_, "License ID (UUID)")->required();
    addBundleIdOption(app, bundleId_);
    app.add_option("--activation", activation_,
                   "Activation ID (UUID) to revoke a single device instead of the whole license");
    addYesFlag(app, yes_);
}

int LicensesRevokeCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    auto licenseId = Uuid::parse(id_);
    if (!licenseId) {
        printError(terminal, "Invalid license ID: " + id_);
        return 1;
    }
    // Stays empty when no --activation was given, and that emptiness later selects the whole
    // license. A malformed value must therefore stop here: passed on as empty, it would delete the
    // license instead of freeing one device.
    std::optional<Uuid> activationId;
    if (activation_) {
        activationId = Uuid::parse(*activation_);
        if (!activationId) {
            printError(terminal, "Invalid activation ID: " + *activation_);
            return 1;
        }
    }
    auto& client = *container->apiClient();
    constexpr std::string_view prefix = "Failed to revoke: ";
    try {
        auto app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
        LicenseResponse license;
        // Only "not found" gets its own message. The bare throw passes any other API error
        // unchanged to the outer handler, which adds the common prefix.
        try {
            license = client.fetchLicense(app.id, *licenseId);
        } catch (const APIError& failure) {
            if (failure.kind() != APIError::Kind::notFound)
                throw;
            printError(terminal, "License " + id_ + " not found for " + bundleId_ + ".");
            return 1;
        }
        const std::string check = "Check with `tarvo licenses list -b " + bundleId_ + " --product " +
                                  license.product.id.toString() + "`.";
        if (!activationId) {
            // A returned status means the command ends here with that exit code and nothing is
            // revoked. An empty result means go ahead.
            if (auto status = confirmRemoval(terminal, yes_,
                                             "Revoke license " + license.key +
                                                 "? This deletes it and deactivates all devices."))
                return *status;
            licensingChanges::revokeLicense(client, app.id, license.product.id, *licenseId, check);
            terminal.alert(AlertKind::success, TerminalText("Revoked license ")
                                                   << primary(sanitizeForTerminal(license.key)));
            return 0;
        }
        // The same question for one device. The prompt shows the parsed activation ID, which is
        // also the one sent, along with the key of the license it is to be removed from.
        if (auto status = confirmRemoval(terminal, yes_,
                                         "Revoke device " + activationId->toString() + " from license " +
                                             license.key + "?"))
            return *status;
        licensingChanges::revokeActivation(client, app.id, license.product.id, *licenseId, *activationId,
                                           check);
        terminal.alert(AlertKind::success, TerminalText("Revoked device from license ")
                                               << primary(sanitizeForTerminal(license.key)));
    } catch (const std::exception& failure) {
        printFailure(terminal, prefix, failure);
        return 1;
    }
    return 0;
}

} // namespace tarvo
