/*
 * Creates a licensing product for an app and prints what is needed to use it. The bundle ID is
 * resolved to the app's ID, the options are turned into one request, and the service's answer
 * supplies the values shown. Any failure on the way is reported with a single prefix and returns
 * 1.
 */
#include "TarvoCLI/Commands/Products/ProductsCreateCommand.hpp"

#include "Models/Slugify.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoCore/Services/LicensingChanges.hpp"

namespace tarvo {

using namespace ServiceCommandSupport;

void ProductsCreateCommand::configure(CLI::App& app) {
    addBundleIdOption(app, bundleId_);
    app.add_option("--name", name_, "Product name")->required();
    app.add_option("--identifier", identifier_, "Unique product identifier (default: slug of the name)");
    // The 1 named in the help is the initial value of deviceLimit_, so the two have to be changed
    // together.
    app.add_option("--device-limit", deviceLimit_, "Maximum devices per license (default: 1)");
    addDurationDaysOption(app, durationDays_, "License duration in days (omit for perpetual)");
}

int ProductsCreateCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto container = environment.makeContainer();
    auto& client = *container->apiClient();
    // Declared outside the try block because the output below reads it. Each failure returns
    // first, so it is filled in by the time it is printed.
    ProductResponse product;
    try {
        auto app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
        // A given identifier is slugged like a name, even when it is empty.
        CreateProductRequest request{.name = name_,
                                     .identifier = slugified(identifier_.value_or(name_), true),
                                     .deviceLimit = deviceLimit_,
                                     .durationInSeconds = seconds(durationDays_)};
        // The last argument tells the user how to see whether the product exists. The list command
        // it names shows the app's products with their IDs.
        product = licensingChanges::createProduct(client, app.id, request,
                                                  "Check with `tarvo products list -b " + bundleId_ + "`.");
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to create product: ", failure);
        return 1;
    }
    terminal.alert(AlertKind::success, TerminalText("Created product ")
                                           << primary(sanitizeForTerminal(product.name)));
    terminal.print(TerminalText("  ID: ") << primary(product.id.toString()));
    // Taken from the answer and not from --identifier, because slugging may have changed what the
    // user typed.
    terminal.print(TerminalText("  Identifier: ") << primary(sanitizeForTerminal(product.identifier)));
    terminal.print(TerminalText("  Checkout: ")
                   << primary(sanitizeForTerminal(ServiceURL::productCheckoutURL(product.id).text())));
    return 0;
}

} // namespace tarvo
