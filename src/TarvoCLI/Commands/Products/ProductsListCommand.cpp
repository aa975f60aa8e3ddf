/*
 * Prints an app's products as a table, each with a checkout link built from its ID. Entries that
 * could not be read are reported after the table and do not make the command fail. Only a failed
 * request returns 1.
 */
#include "TarvoCLI/Commands/Products/ProductsListCommand.hpp"

#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

namespace {

// No duration means the license never runs out. Otherwise whole days are shown and the rest is
// dropped: 30 times secondsPerDay gives "30 days", and anything shorter than one day gives "0
// days".
std::string durationText(const std::optional<std::int64_t>& seconds) {
    if (!seconds)
        return "Perpetual";
    return std::to_string(*seconds / secondsPerDay) + " days";
}

} // namespace

void ProductsListCommand::configure(CLI::App& app) { addBundleIdOption(app, bundleId_); }

int ProductsListCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    auto& client = *container->apiClient();
    json::PartialList<ProductResponse> listed;
    try {
        auto app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
        listed = client.fetchProducts(app.id);
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to fetch products: ", failure);
        return 1;
    }
    // Unreadable entries count as products too, so the note appears only when both parts are
    // empty.
    if (listed.readable.empty() && listed.unreadable.empty()) {
        printNote(terminal, "No products found for " + bundleId_ + ".");
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& product : listed.readable)
        rows.push_back({product.id.toString(), product.name, std::to_string(product.deviceLimit),
                        durationText(product.durationInSeconds), std::to_string(product.licenseCount),
                        ServiceURL::productCheckoutURL(product.id).text()});
    // With nothing readable the table is left out, so that no bare header appears above the report
    // on unreadable entries.
    if (!rows.empty())
        terminal.table({"ID", "Name", "Device Limit", "Duration", "Licenses", "Checkout URL"}, rows);
    printUnreadable(terminal, listed.unreadable, entryNoun::product);
    return 0;
}

} // namespace tarvo
