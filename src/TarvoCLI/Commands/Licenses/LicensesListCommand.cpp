/*
 * Prints an app's licenses as a table. Options become a LicenseListQuery, the bundle ID is
 * resolved to the app's ID, and the service does the filtering. The answer comes in two parts,
 * entries that could be read and entries that could not, and both are reported.
 */
#include "TarvoCLI/Commands/Licenses/LicensesListCommand.hpp"

#include "Models/LicenseStatusFilter.hpp"
#include "TarvoCLI/Commands/Licenses/LicenseFormatting.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

void LicensesListCommand::configure(CLI::App& app) {
    addBundleIdOption(app, bundleId_);
    app.add_option("--product", product_, "Filter by product ID (UUID)");
    app.add_option("--email", email_, "Filter by customer email (substring)");
    std::vector<std::string> statuses;
    std::string listed;
    // One pass fills both the accepted values and the help text, so the two cannot drift apart.
    // The separator is added only once the text is non-empty, which gives "a, b, c" for three
    // values.
    for (auto filter : licenseStatusFilter::allCases) {
        statuses.emplace_back(rawValue(filter));
        listed += (listed.empty() ? "" : ", ") + statuses.back();
    }
    // The help is the one place a user learns which values the filter takes.
    app.add_option("--status", status_, "Filter by status (" + listed + ")")->check(CLI::IsMember(statuses));
}

int LicensesListCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    LicenseListQuery query{.email = email_, .status = status_};
    // Without --product the query's product stays empty. A malformed ID ends the command, because
    // dropping the filter would list more than was asked for.
    if (product_) {
        query.productID = Uuid::parse(*product_);
        if (!query.productID) {
            printError(terminal, "Invalid product ID: " + *product_);
            return 1;
        }
    }
    auto& client = *container->apiClient();
    json::PartialList<LicenseResponse> listed;
    try {
        auto app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
        listed = client.fetchLicenses(app.id, query);
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to fetch licenses: ", failure);
        return 1;
    }
    // Both parts must be empty before "No licenses found" is true. If only unreadable entries came
    // back, the table is left out, they are still reported below, and the status is 0.
    if (listed.readable.empty() && listed.unreadable.empty()) {
        printNote(terminal, "No licenses found for " + bundleId_ + ".");
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& license : listed.readable)
        rows.push_back({license.id.toString(), license.customerEmail.value_or("\u2014"), license.product.name,
                        LicenseFormatting::statusLabel(license), std::to_string(license.activationCount),
                        LicenseFormatting::expiresText(license)});
    if (!rows.empty())
        terminal.table({"ID", "Customer", "Product", "Status", "Devices", "Expires"}, rows);
    printUnreadable(terminal, listed.unreadable, entryNoun::license);
    return 0;
}

} // namespace tarvo
