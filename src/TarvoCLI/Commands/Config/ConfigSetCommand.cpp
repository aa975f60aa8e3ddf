/*
 * Holds what the `config set` subcommands share and builds their group. The template binds the
 * field name, value and bundle identifier for a given field enum, and turns the parsed name back
 * into an enum value for the run() of each subclass. The rest composes the group's long help text
 * and registers the release, s3 and app commands under it.
 */
#include "TarvoCLI/Commands/Config/ConfigSetCommand.hpp"

#include "TarvoCLI/Commands/CommandTree.hpp"
#include "TarvoCLI/Commands/Config/ConfigSetAppCommand.hpp"
#include "TarvoCLI/Commands/Config/ConfigSetReleaseCommand.hpp"
#include "TarvoCLI/Commands/Config/ConfigSetS3Command.hpp"
#include "TarvoCLI/Models/ConfigFields.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

template <typename Field> void ConfigSetFieldCommand<Field>::configure(CLI::App& app) {
    std::string names;
    // The list in the help and the check below both come from rawValues(), so they cannot disagree
    // on which names are accepted. Two names "a" and "b" are joined as "a, b".
    for (const auto& raw : rawValues<Field>())
        names += (names.empty() ? "" : ", ") + raw;
    app.add_option("field", field_, "Field to set (" + names + ")")
        ->required()
        ->check(CLI::IsMember(rawValues<Field>()));
    // Required means that the word must be given; the subclasses handle an empty one, which clears
    // some of the fields.
    app.add_option("value", value_, "Value to set")->required();
    app.add_option("-b,--bundle-id", bundleId_, "Bundle identifier of the app")->required();
}

// Call this after a successful parse: before it, field_ is empty and the optional may hold nothing
// to dereference.
template <typename Field> Field ConfigSetFieldCommand<Field>::field() const {
    // The parser has already refused every text that is not a raw value.
    return *fieldFromString<Field>(field_);
}

// The template's bodies stand in this source file, so other units can link only against the
// instances named here. A further field enum needs its own line, or its subclass will not link.
template class ConfigSetFieldCommand<ReleaseField>;
template class ConfigSetFieldCommand<S3Field>;
template class ConfigSetFieldCommand<AppField>;

namespace ConfigSetCommand {

namespace {

std::string fieldLines(const std::vector<std::pair<std::string, std::string>>& fields, std::size_t width) {
    std::string lines;
    // Pads the names so that the descriptions line up: "bucket" has 6 characters, so at width 19
    // it gets 13 spaces. The comparison guards the unsigned subtraction, which would wrap to a
    // huge count for a name longer than the width; such a name gets no padding.
    for (const auto& [name, description] : fields)
        lines += "  " + name + std::string(name.size() < width ? width - name.size() : 0, ' ') + description +
                 "\n";
    return lines;
}

// The field names are written out by hand here, apart from rawValues(), so a new field has to be
// added to this text too. Each width leaves at least two spaces after the longest name:
// "stripe-managed-payments" has 23 characters and its block uses 25.
std::string discussion() {
    return "Set individual configuration fields for release, S3, or server app settings.\n"
           "\n"
           "Release fields:\n" +
           fieldLines({{"codesign-identity", "Developer ID identity for codesigning"},
                       {"keychain-profile", "Keychain profile for notarization"},
                       {"dmg-enabled", "Whether to create DMG (true/false)"},
                       {"show-watermark", "Show the Tarvo watermark on the DMG (true/false)"},
                       {"dmg-background", "Custom DMG background image path (\"\" clears)"}},
                      19) +
           "\n"
           "S3 fields:\n" +
           fieldLines({{"bucket", "S3 bucket name"},
                       {"region", "S3 region (e.g., us-east-1)"},
                       {"endpoint", "Custom S3 endpoint URL"},
                       {"path-prefix", "Path prefix for uploaded files"},
                       {"public-url", "Public base URL for downloads"},
                       {"appcast-path", "Path to appcast.xml file"}},
                      19) +
           "\n"
           "App fields (Tarvo-hosted):\n" +
           fieldLines({{"custom-domain", "Custom domain for the app"},
                       {"release-notes-url", "URL for full release notes"},
                       {"stripe-secret-key", "Stripe secret key for licensing payments"},
                       {"stripe-webhook-secret", "Stripe webhook signing secret"},
                       {"stripe-managed-payments", "Enable Stripe managed payments (true/false)"}},
                      25) +
           "\n"
           "Examples:\n"
           "  tarvo config set release keychain-profile \"my-profile\" -b com.example.App\n"
           "  tarvo config set s3 bucket \"my-bucket\" -b com.example.App\n"
           "  tarvo config set app custom-domain \"updates.example.com\" -b com.example.App\n"
           "  tarvo config set app stripe-secret-key \"sk_live_...\" -b com.example.App";
}

} // namespace

// Expects the `config` node as parent. The group itself has no command, so `tarvo config set`
// alone leads to the help with the discussion above.
void add(CommandTree& tree, CLI::App& config) {
    auto& group = tree.addGroup(config, "set", "Set a configuration value", discussion());
    tree.add<ConfigSetReleaseCommand>(group, "release", "Set a release configuration value");
    tree.add<ConfigSetS3Command>(group, "s3", "Set an S3 storage configuration value");
    tree.add<ConfigSetAppCommand>(group, "app", "Set a server app configuration value");
}

} // namespace ConfigSetCommand

} // namespace tarvo
