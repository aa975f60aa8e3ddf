#include "TarvoCLI/Commands/Config/ConfigSetReleaseCommand.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoDMG/DMGBackgroundNormalizer.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include <algorithm>

namespace tarvo {

int ConfigSetReleaseCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto fail = [&](const std::string& message) {
        terminal.print(danger(message));
        return 1;
    };
    const std::string noRecord = "No existing release settings. Set codesign-identity first.";
    try {
        auto settings = environment.openSettings();
        std::optional<ReleaseSettings> stored = settings->getReleaseSettings(bundleId_);
        const ReleaseField chosen = field();
        switch (chosen) {
        case ReleaseField::codesignIdentity: {
            const std::vector<CodesignIdentity> identities = environment.codesignIdentities();
            auto match =
                std::find_if(identities.begin(), identities.end(),
                             [&](const CodesignIdentity& identity) { return identity.name == value_; });
            if (match == identities.end()) {
                terminal.print(danger("Codesign identity not found: " + sanitizeForTerminal(value_)));
                terminal.write("\n");
                terminal.print(primary("Available identities:"));
                for (const CodesignIdentity& identity : identities)
                    if (identity.isDeveloperID())
                        terminal.print("  " + sanitizeForTerminal(identity.name));
                return 1;
            }
            if (stored)
                stored->codesignIdentity = *match;
            else
                stored =
                    ReleaseSettings{.codesignIdentity = *match, .keychainProfile = "", .dmgEnabled = true};
            break;
        }
        case ReleaseField::keychainProfile:
            if (!stored)
                return fail(noRecord);
            stored->keychainProfile = value_;
            break;
        case ReleaseField::dmgEnabled:
        case ReleaseField::showWatermark: {
            // The word is checked before the record is looked for.
            std::optional<bool> parsed = parseBool(value_);
            if (!parsed)
                return fail("Invalid value for " + toString(chosen) + ". Use 'true' or 'false'.");
            if (!stored)
                return fail(noRecord);
            if (chosen == ReleaseField::dmgEnabled)
                stored->dmgEnabled = *parsed;
            else
                stored->showWatermark = *parsed;
            break;
        }
        case ReleaseField::dmgBackground:
            if (!stored)
                return fail(noRecord);
            if (value_.empty()) {
                stored->dmgBackgroundURL.reset();
                break;
            }
            {
                const Url url = absoluteFileURL(expandTilde(value_, environment.variables));
                // The picture is checked against the window it will fill, here rather than at the
                // next release, when the failure would come late and far from its cause.
                const SizeF window = DMGConfiguration::defaultConfiguration().windowPointSize();
                NormalizedBackground checked;
                try {
                    checked = DMGBackgroundNormalizer::validate(url.filePath().value_or(""), window);
                } catch (const DMGCreationError& failure) {
                    return fail(failure.what());
                }
                if (auto soft = checked.retinaWarning(window))
                    terminal.alert(AlertKind::warning, *soft);
                stored->dmgBackgroundURL = url;
            }
            break;
        }
        settings->setReleaseSettings(stored, bundleId_);
    } catch (const std::exception& failure) {
        return fail(std::string("Failed to save: ") + failure.what());
    }
    if (value_.empty())
        terminal.alert(AlertKind::success, "Cleared release." + toString(field()));
    else
        terminal.alert(AlertKind::success, TerminalText("Set release." + toString(field()) + " to ")
                                               << primary(sanitizeForTerminal(value_)));
    return 0;
}

} // namespace tarvo
