/*
 * Deletes a product and, as the prompt warns, the licenses that belong to it. The ID is parsed
 * first, then looked up among the app's products, so an ID that is not found under this bundle ID
 * goes no further. The entry found supplies the name for the prompt and the ID for the deletion,
 * which runs only once confirmRemoval has let it through.
 */
#include "TarvoCLI/Commands/Products/ProductsDeleteCommand.hpp"

#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/LicensingChanges.hpp"

#include <algorithm>

namespace tarvo {

using namespace ServiceCommandSupport;

void ProductsDeleteCommand::configure(CLI::App& app) {
    app.add_option("id", id_, "Product ID (UUID)")->required();
    addBundleIdOption(app, bundleId_);
    addYesFlag(app, yes_);
}

int ProductsDeleteCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    auto productId = Uuid::parse(id_);
    if (!productId) {
        printError(terminal, "Invalid product ID: " + id_);
        return 1;
    }
    auto& client = *container->apiClient();
    constexpr std::string_view prefix = "Failed to delete product: ";
    try {
        auto app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
        // The app's products are fetched and searched by ID. Comparing parsed UUIDs, not text,
        // keeps the way the ID was typed out of the match.
        const std::optional<ProductResponse> found = findEntry(
            client.fetchProducts(app.id),
            [&](const ProductResponse& product) { return product.id == *productId; }, "id", *productId,
            "product " + id_, entryNoun::product);
        if (!found) {
            printError(terminal, "Product " + id_ + " not found for " + bundleId_ + ".");
            return 1;
        }
        // A returned status ends the command with that exit code before anything is deleted. An
        // empty result means go ahead.
        if (auto status =
                confirmRemoval(terminal, yes_,
                               "Delete product " + found->name +
                                   "? This will permanently delete the product and all associated licenses."))
            return *status;
        licensingChanges::deleteProduct(client, app.id, found->id,
                                        "Check with `tarvo products list -b " + bundleId_ + "`.");
        terminal.alert(AlertKind::success, TerminalText("Deleted product ")
                                               << primary(sanitizeForTerminal(found->name)));
    } catch (const std::exception& failure) {
        printFailure(terminal, prefix, failure);
        return 1;
    }
    return 0;
}

} // namespace tarvo
