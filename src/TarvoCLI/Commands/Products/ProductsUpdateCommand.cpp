/*
 * Changes chosen fields of one existing product and prints the result to the terminal. The option
 * parser fills the optional members and run copies them into a single request, so an option that
 * was left out stays empty there. The bundle identifier is first exchanged for the service's app,
 * because the update call needs that app's id beside the product's. Both calls share one try
 * block, so a failure in either prints the same leading text and gives status 1.
 */
#include "TarvoCLI/Commands/Products/ProductsUpdateCommand.hpp"

#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/LicensingChanges.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

void ProductsUpdateCommand::configure(CLI::App& app) {
    app.add_option("id", id_, "Product ID (UUID)")->required();
    addBundleIdOption(app, bundleId_);
    app.add_option("--name", name_, "Product name");
    app.add_option("--device-limit", deviceLimit_, "Maximum devices per license");
    addDurationDaysOption(app, durationDays_, "License duration in days");
    app.add_option("--stripe-product-id", stripeProductId_, "Stripe product ID");
    app.add_option("--stripe-price-id", stripePriceId_, "Stripe price ID");
}

int ProductsUpdateCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    // The bundle identifier does not count as a change, since it selects the app. This test runs
    // before the ID is parsed, so a call without changes ends with 0 even when its ID is
    // malformed.
    if (!name_ && !deviceLimit_ && !durationDays_ && !stripeProductId_ && !stripePriceId_) {
        printNote(terminal, "No changes specified. Use --name, --device-limit, --duration-days, "
                            "--stripe-product-id, or --stripe-price-id.");
        return 0;
    }
    auto productId = Uuid::parse(id_);
    if (!productId) {
        printError(terminal, "Invalid product ID: " + id_);
        return 1;
    }
    auto& client = *container->apiClient();
    ProductResponse product;
    try {
        auto app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
        // The option counts days but the request field holds seconds: 30 days is 2592000.
        UpdateProductRequest request{.name = name_,
                                     .deviceLimit = deviceLimit_,
                                     .durationInSeconds = seconds(durationDays_),
                                     .stripeProductId = stripeProductId_,
                                     .stripePriceId = stripePriceId_};
        product = licensingChanges::updateProduct(client, app.id, *productId, request,
                                                  "Check with `tarvo products list -b " + bundleId_ + "`.");
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to update product: ", failure);
        return 1;
    }
    // The name is taken from the service's answer, so it is there even when --name was not given.
    terminal.alert(AlertKind::success, TerminalText("Updated product ")
                                           << primary(sanitizeForTerminal(product.name)));
    return 0;
}

} // namespace tarvo
