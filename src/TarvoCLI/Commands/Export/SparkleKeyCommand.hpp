#pragma once

#include "Models/Secret.hpp"
#include "TarvoCLI/Commands/Command.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tarvo {

/// `tarvo export sparkle-key -b ID`: prints an app's update key as one bare Base64 line, the form
/// CI takes in SPARKLE_PRIVATE_KEY. Its failures are not printed here: they reach the program
/// entry, which prints "Error: " and the text.
class SparkleKeyCommand : public Command {
public:
    /// A key source: the key bytes, or nothing when the keychain holds no such item. Any other
    /// failure is thrown.
    using KeySource = std::function<std::optional<SecretBytes>()>;

    /// The app's own key, else Sparkle's own key item; neither: CLIError "signing_key_not_found".
    /// A failing source stops the search with its error.
    static SecretBytes resolveKey(const std::string& bundleId, const KeySource& perApp,
                                  const KeySource& legacy);

    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string bundleId_;
};

} // namespace tarvo
