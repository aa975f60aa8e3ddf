/*
 * Looks up an app's Sparkle private key and writes it to standard output as Base64 with a newline,
 * so that it can be piped.
 */
#include "TarvoCLI/Commands/Export/SparkleKeyCommand.hpp"

#include "Platform/Base64.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"

#include <CLI/CLI.hpp>

#include <ostream>

namespace tarvo {

SecretBytes SparkleKeyCommand::resolveKey(const std::string& bundleId, const KeySource& perApp,
                                          const KeySource& legacy) {
    // The order matters: the legacy source is asked only when the app has no key of its own, so an
    // app's own key wins if both exist.
    if (auto key = perApp())
        return *key;
    if (auto key = legacy())
        return *key;
    throw CLIError("signing_key_not_found", "No Sparkle signing key found for " + bundleId + ".");
}

void SparkleKeyCommand::configure(CLI::App& app) {
    app.add_option("-b,--bundle-id", bundleId_, "Bundle identifier of the app")->required();
}

int SparkleKeyCommand::run(CommandEnvironment& environment) {
    // The lambdas delay each keychain read until resolveKey asks for it.
    auto key = resolveKey(
        bundleId_, [&] { return environment.storedAppKey(bundleId_); },
        [&] { return environment.storedLegacyKey(); });
    // Printing the key is this command's whole job: it goes bare to standard output only.
    *environment.streams.output << base64Encode(key.reveal()) << '\n' << std::flush;
    return 0;
}

} // namespace tarvo
