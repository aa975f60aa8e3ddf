/*
 * Issues one license by hand and prints its key. Options are checked first, so a bad product ID,
 * clashing flags or an unreadable date end the command before the service is asked anything. The
 * work then has two phases: building the LicenseIssue, which reads the customer's present
 * licenses, and sending it, which may not be cut short. The two phases fail in different ways,
 * since only after the second has begun can a license exist without the user knowing. Each failure
 * returns 1.
 */
#include "TarvoCLI/Commands/Licenses/LicensesIssueCommand.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "TarvoCLI/Commands/Licenses/LicenseFormatting.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/LicenseIssue.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <optional>

namespace tarvo {

using namespace ServiceCommandSupport;

// Only the product is marked as required here. The rules that tie options together are checked in
// run, where each gets its own message.
void LicensesIssueCommand::configure(CLI::App& app) {
    addBundleIdOption(app, bundleId_);
    app.add_option("--product", product_, "Product ID (UUID) to issue the license for")->required();
    app.add_option("--email", email_, "Customer email (optional)");
    app.add_option("--expires", expires_,
                   "Expiry date (yyyy-MM-dd). Mutually exclusive with --never-expires.");
    app.add_flag("--never-expires", neverExpires_, "Issue a perpetual license that never expires.");
    app.add_flag("--send-email", sendEmail_, "Email the key to the customer (requires --email).");
}

int LicensesIssueCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    auto productId = Uuid::parse(product_);
    if (!productId) {
        printError(terminal, "Invalid product ID: " + product_);
        return 1;
    }
    if (expires_ && neverExpires_) {
        printError(terminal, "Use either --expires or --never-expires, not both.");
        return 1;
    }
    // A missing --email and an empty one are treated alike: value_or turns the first into an empty
    // string, so both `--send-email` alone and `--send-email --email ""` stop here.
    if (sendEmail_ && email_.value_or("").empty()) {
        printError(terminal, "--send-email requires --email.");
        return 1;
    }
    IssueLicenseRequest request{.customerEmail = email_};
    if (sendEmail_)
        request.sendEmail = true;
    if (neverExpires_)
        request.neverExpires = true;
    if (expires_) {
        // An empty result means the text was no date. It has to stop the command, or the request
        // would go out without the expiry the user asked for.
        request.expiresAt = LicenseFormatting::parseExpiryDate(*expires_);
        if (!request.expiresAt) {
            printError(terminal, "Invalid date '" + *expires_ + "'. Use yyyy-MM-dd.");
            return 1;
        }
    }
    auto& client = *container->apiClient();
    // The product's licences of this customer are read before the issue: a lost answer is
    // settled by the one that appears.
    std::optional<LicenseIssue> issue;
    try {
        issue.emplace(client, AppRepositories::server(container->apiClient()).fetch(bundleId_).id, *productId,
                      request, std::shared_ptr<StorageControllerProtocol>(environment.openSettings()));
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to issue license: ", failure);
        return 1;
    }
    // Built before sending, because both the forced exit note and send need it. It has no closing
    // full stop, as the note continues the sentence after it.
    const std::string check = "Check with `tarvo licenses list -b " + bundleId_ + " --product " +
                              productId->toString() + (email_ ? " --email " + *email_ : std::string()) + "`";
    LicenseResponse license;
    {
        // The issue runs to its answer: a licence issued unseen would be issued again by a rerun.
        const interruptCleanup::InterruptionShield shield;
        const interruptCleanup::ForcedExitNote note(
            "Stopped while issuing the license: it may have been issued. " + check +
            " before issuing another.");
        // An unknown outcome is caught ahead of other failures and printed without "Failed to
        // issue license", since the license may well exist. Both handlers leave the block, which
        // also ends the shield and the note.
        try {
            license = issue->send(check);
        } catch (const LicenseIssueUnknownError& unknown) {
            printError(terminal, unknown.what());
            return 1;
        } catch (const std::exception& failure) {
            printFailure(terminal, "Failed to issue license: ", failure);
            return 1;
        }
    }
    if (issue->madeEarlier())
        printNote(terminal, "An earlier issue of this license got no answer, and it was made: no second "
                            "license was issued.");
    terminal.alert(AlertKind::success, TerminalText("Issued license ")
                                           << primary(sanitizeForTerminal(license.key)));
    terminal.print(TerminalText("  ID: ") << primary(license.id.toString()));
    if (license.customerEmail)
        terminal.print(TerminalText("  Customer: ") << primary(sanitizeForTerminal(*license.customerEmail)));
    terminal.print(TerminalText("  Expires: ")
                   << primary(sanitizeForTerminal(LicenseFormatting::expiresText(license))));
    return 0;
}

} // namespace tarvo
