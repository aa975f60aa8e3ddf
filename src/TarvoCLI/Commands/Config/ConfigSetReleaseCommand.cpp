/*
 * Sets one release field in the settings stored for a bundle identifier. A codesign identity is
 * looked up first, outside the settings change; then a callback edits the stored record in a
 * single step. The callback cannot return a status, so it leaves a refusal in a variable that
 * run() reads afterwards. A record comes into being through codesign-identity, and the other
 * fields need one to exist.
 */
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
    std::optional<int> refused; // a refusal's status: then the stored settings stay as they were
    try {
        auto settings = environment.openSettings();
        const ReleaseField chosen = field();
        // The identities come from a tool run, which needs no lock on the settings.
        std::optional<CodesignIdentity> identity;
        if (chosen == ReleaseField::codesignIdentity) {
            const std::vector<CodesignIdentity> identities = environment.codesignIdentities();
            auto match =
                std::find_if(identities.begin(), identities.end(),
                             [&](const CodesignIdentity& identity) { return identity.name == value_; });
            // An unknown name ends the run before the stored settings are changed. The list
            // printed to help the user is narrowed to Developer ID identities, while the search
            // above compares the full name with every identity found.
            if (match == identities.end()) {
                terminal.print(danger("Codesign identity not found: " + sanitizeForTerminal(value_)));
                terminal.write("\n");
                terminal.print(primary("Available identities:"));
                for (const CodesignIdentity& identity : identities)
                    if (identity.isDeveloperID())
                        terminal.print("  " + sanitizeForTerminal(identity.name));
                return 1;
            }
            identity = *match;
        }
        // Read, changed and written as one step, so a change made meanwhile by another program
        // (the desktop's settings pages) is not lost.
        settings->changeReleaseSettings(bundleId_, [&](std::optional<ReleaseSettings>& stored) {
            const std::optional<ReleaseSettings> before = stored;
            // Ends the callback without a change: the status goes to `refused` and the record
            // returns to its state on entry, so whatever is written afterwards equals what was
            // read.
            auto refuse = [&](const std::string& message) {
                refused = fail(message);
                stored = before;
            };
            switch (chosen) {
            case ReleaseField::codesignIdentity:
                // An existing record keeps its other fields. A new one starts with an empty
                // keychain profile and the DMG switched on.
                if (stored)
                    stored->codesignIdentity = *identity;
                else
                    stored = ReleaseSettings{
                        .codesignIdentity = *identity, .keychainProfile = "", .dmgEnabled = true};
                break;
            case ReleaseField::keychainProfile:
                if (!stored)
                    return refuse(noRecord);
                // An empty value is stored as it is, which is the same state a new record starts
                // in, and is reported as cleared at the end.
                stored->keychainProfile = value_;
                break;
            case ReleaseField::dmgEnabled:
            case ReleaseField::showWatermark: {
                // The word is checked before the record is looked for.
                std::optional<bool> parsed = parseBool(value_);
                // With the value "maybe" and no record, the user therefore reads about true and
                // false, not about the missing record.
                if (!parsed)
                    return refuse("Invalid value for " + toString(chosen) + ". Use 'true' or 'false'.");
                if (!stored)
                    return refuse(noRecord);
                if (chosen == ReleaseField::dmgEnabled)
                    stored->dmgEnabled = *parsed;
                else
                    stored->showWatermark = *parsed;
                break;
            }
            case ReleaseField::dmgBackground: {
                if (!stored)
                    return refuse(noRecord);
                // `dmg-background ""` removes the picture and leaves the switch here, since an
                // empty path must not reach the validation below.
                if (value_.empty()) {
                    stored->dmgBackgroundURL.reset();
                    break;
                }
                // The setting outlives this run, and a later one may start in another directory,
                // so the path is made absolute before it is stored.
                const Url url = absoluteFileURL(expandTilde(value_, environment.variables));
                // The picture is checked against the window it will fill, here rather than at the
                // next release, when the failure would come late and far from its cause.
                const SizeF window = DMGConfiguration::defaultConfiguration().windowPointSize();
                NormalizedBackground checked;
                try {
                    checked = DMGBackgroundNormalizer::validate(url.filePath().value_or(""), window);
                } catch (const DMGCreationError& failure) {
                    // Caught here so that the picture's own error text is shown as a refusal; in
                    // the outer handler it would read "Failed to save". Exceptions of other types
                    // still go there.
                    return refuse(failure.what());
                }
                // This is a warning and no refusal: the picture is stored all the same.
                if (auto soft = checked.retinaWarning(window))
                    terminal.alert(AlertKind::warning, *soft);
                stored->dmgBackgroundURL = url;
                break;
            }
            }
        });
    } catch (const std::exception& failure) {
        return fail(std::string("Failed to save: ") + failure.what());
    }
    // changeReleaseSettings() returns normally after a refusal too, so without this check a
    // refused value would be followed by a success message and status 0.
    if (refused)
        return *refused;
    if (value_.empty())
        terminal.alert(AlertKind::success, "Cleared release." + toString(field()));
    else
        terminal.alert(AlertKind::success, TerminalText("Set release." + toString(field()) + " to ")
                                               << primary(sanitizeForTerminal(value_)));
    return 0;
}

} // namespace tarvo
