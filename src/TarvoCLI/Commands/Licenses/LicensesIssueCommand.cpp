#include "TarvoCLI/Commands/Licenses/LicensesIssueCommand.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCLI/Commands/Licenses/LicenseFormatting.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <set>

namespace tarvo {

using namespace ServiceCommandSupport;

namespace {

/// The product's licences of the customer `email` (every one of the product when none is given),
/// page by page until a page brings nothing new.
std::vector<LicenseResponse> customersLicenses(APIClient& client, const Uuid& appID, const Uuid& productID,
                                               const std::optional<std::string>& email) {
    std::vector<LicenseResponse> found;
    std::set<Uuid> seen;
    constexpr std::int64_t pageLimit = 100;
    for (std::int64_t page = 1; page <= pageLimit; ++page) {
        bool fresh = false;
        for (LicenseResponse& license :
             client.fetchLicenses(appID, {.email = email, .productID = productID, .page = page})) {
            if (!seen.insert(license.id).second)
                continue;
            fresh = true;
            // The service's filter matches a part of the address.
            if (!email || license.customerEmail == email)
                found.push_back(std::move(license));
        }
        if (!fresh)
            break;
    }
    return found;
}

} // namespace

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
        request.expiresAt = LicenseFormatting::parseExpiryDate(*expires_);
        if (!request.expiresAt) {
            printError(terminal, "Invalid date '" + *expires_ + "'. Use yyyy-MM-dd.");
            return 1;
        }
    }
    auto& client = *container->apiClient();
    Uuid appID;
    // The product's licences of this customer before the issue: a lost answer is settled by the
    // one that appears.
    std::set<Uuid> before;
    try {
        appID = AppRepositories::server(container->apiClient()).fetch(bundleId_).id;
        for (const LicenseResponse& known : customersLicenses(client, appID, *productId, email_))
            before.insert(known.id);
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to issue license: ", failure);
        return 1;
    }
    const std::string check = "Check with `tarvo licenses list -b " + bundleId_ + " --product " +
                              productId->toString() + (email_ ? " --email " + *email_ : std::string()) + "`";
    LicenseResponse license;
    {
        // The issue runs to its answer: a licence issued unseen would be issued again by a rerun.
        const interruptCleanup::InterruptionShield shield;
        const interruptCleanup::ForcedExitNote note(
            "Stopped while issuing the license: it may have been issued. " + check +
            " before issuing another.");
        try {
            license = client.issueLicense(request, appID, *productId);
        } catch (const std::exception& failure) {
            const std::exception_ptr lost = std::current_exception();
            if (serviceOutcome::provesNotApplied(lost)) {
                printFailure(terminal, "Failed to issue license: ", failure);
                return 1;
            }
            std::vector<LicenseResponse> issued;
            try {
                for (LicenseResponse& now : customersLicenses(client, appID, *productId, email_))
                    if (!before.contains(now.id))
                        issued.push_back(std::move(now));
            } catch (const std::exception& readFailure) {
                printError(terminal, "The license's issue got no answer (" + std::string(failure.what()) +
                                         "), and the licenses could not be read afterwards (" +
                                         readFailure.what() + "): it may have been issued. " + check +
                                         " before issuing another.");
                return 1;
            }
            if (issued.empty()) {
                printFailure(terminal, "Failed to issue license: ", failure);
                return 1;
            }
            if (issued.size() > 1) {
                printError(terminal, "The license's issue got no answer (" + std::string(failure.what()) +
                                         "), and " + std::to_string(issued.size()) +
                                         " licenses were issued meanwhile for this product and customer. " +
                                         check + ".");
                return 1;
            }
            license = std::move(issued.front());
        }
    }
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
