/*
 * Prints what is stored for one bundle identifier, as up to three sections: release settings, S3
 * storage and the app's record on the service. Each section prints its heading, tries to read,
 * then prints either a table or a line saying that nothing is set. A read that fails is told in
 * its own section and does not stop the following ones. The sections' results are combined into
 * the exit status, so 1 means that at least one shown section could not be read.
 */
#include "TarvoCLI/Commands/Config/ConfigShowCommand.hpp"

#include "TarvoCLI/Models/ConfigFields.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

namespace {

const std::vector<std::string> columns = {"Field", "Value"};

std::string boolText(bool value) { return value ? "true" : "false"; }

void notConfigured(Terminal& terminal, const std::string& message) {
    terminal.print(TerminalText("  ") << muted(message));
}

/// Runs `show`; what it could not read is said in the section, as no setting at all would be
/// a wrong answer. Returns whether it could read.
template <class Show> bool readable(Terminal& terminal, Show show) {
    // The blank line after the message closes the section here, since callers return at once on
    // false and skip the one they would write themselves.
    try {
        show();
        return true;
    } catch (const std::exception& failure) {
        terminal.print(TerminalText("  ")
                       << danger("Cannot be read: " + sanitizeForTerminal(failure.what(), true)));
        terminal.write("\n");
        return false;
    }
}

} // namespace

void ConfigShowCommand::configure(CLI::App& app) {
    app.add_option("section", section_, "Section to show (release, s3, app). Shows all if omitted.")
        ->check(CLI::IsMember(rawValues<ConfigSection>()));
    app.add_option("-b,--bundle-id", bundleId_, "Bundle identifier of the app")->required();
}

int ConfigShowCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    std::shared_ptr<StorageControllerProtocol> settings = environment.openSettings();
    terminal.print(primary("Configuration for " + sanitizeForTerminal(bundleId_)));
    terminal.write("\n");
    // An omitted section leaves section_ empty, which matches all of them; "s3" matches only the
    // S3 section.
    auto wanted = [&](ConfigSection section) { return section_.empty() || section_ == toString(section); };
    // Turns false at the first unreadable section and stays so. The section call stands left of &&
    // on purpose: with `whole` first, short-circuiting would skip the remaining sections after one
    // failure. For example, release failing and s3 succeeding gives false, then true && false, so
    // the status is 1 with both sections printed.
    bool whole = true;
    if (wanted(ConfigSection::release))
        whole = showReleaseSettings(*settings, terminal) && whole;
    if (wanted(ConfigSection::s3))
        whole = showS3Settings(AppRepositories::local(environment, settings), terminal) && whole;
    // The settings that could be read are shown all the same; a script still learns of the one
    // that could not.
    if (wanted(ConfigSection::app))
        whole = showAppSettings(environment, terminal) && whole;
    return whole ? 0 : 1;
}

bool ConfigShowCommand::showReleaseSettings(const StorageControllerProtocol& settings,
                                            Terminal& terminal) const {
    terminal.print(primary("Release Settings"));
    // Assigned from inside the lambda. After a successful read, an empty value means that no
    // settings are stored for this app, which is a valid answer and returns true.
    std::optional<ReleaseSettings> stored;
    if (!readable(terminal, [&] { stored = settings.getReleaseSettings(bundleId_); }))
        return false;
    if (stored) {
        // showWatermark is itself optional: "(default)" means that no choice was stored, which
        // differs from a stored "false". A missing background path is shown as "(generated)",
        // because create-dmg then draws the picture itself.
        terminal.table(
            columns,
            {{"codesign-identity", stored->codesignIdentity.name},
             {"keychain-profile", stored->keychainProfile},
             {"dmg-enabled", boolText(stored->dmgEnabled)},
             {"show-watermark", stored->showWatermark ? boolText(*stored->showWatermark) : "(default)"},
             {"dmg-background",
              stored->dmgBackgroundURL ? stored->dmgBackgroundURL->path() : "(generated)"}});
    } else {
        notConfigured(terminal, "Not configured");
    }
    terminal.write("\n");
    return true;
}

bool ConfigShowCommand::showS3Settings(const LocalAppRepository& apps, Terminal& terminal) const {
    terminal.print(primary("S3 Settings"));
    // Only the stored record is read: the access key in the keychain stays untouched.
    std::optional<LocalApp> app;
    if (!readable(terminal, [&] { app = apps.fetchStored(bundleId_); }))
        return false;
    if (app) {
        const S3Configuration& s3 = app->storage.s3;
        // Optional members get a placeholder in parentheses, so an unset endpoint or path prefix
        // can be told from a stored text. The other members are printed as they are.
        terminal.table(columns, {{"bucket", s3.bucket},
                                 {"region", s3.region},
                                 {"endpoint", s3.endpoint ? s3.endpoint->text() : "(default)"},
                                 {"path-prefix", s3.pathPrefix.value_or("(none)")},
                                 {"public-url", s3.publicBaseURL.text()},
                                 {"appcast-path", s3.appcastPath}});
    } else {
        notConfigured(terminal, "Not configured");
    }
    terminal.write("\n");
    return true;
}

bool ConfigShowCommand::showAppSettings(CommandEnvironment& environment, Terminal& terminal) const {
    terminal.print(primary("App Settings (Tarvo-hosted)"));
    std::optional<ServerApp> app;
    // Made outside the try because the handler needs it too, to judge whether the failure means
    // that the user is signed out.
    auto container = environment.makeContainer();
    // Three outcomes leave this block: an app was fetched, the failure means no such app or no
    // sign-in and `app` stays empty, or another failure is printed and ends the section with
    // false. The middle one counts as read, so a signed-out user who shows all sections still gets
    // status 0 if the others were readable.
    try {
        app = AppRepositories::server(container->apiClient()).fetch(bundleId_);
    } catch (const std::exception& failure) {
        // Not on the service, or signed out: one answer. A failing service is not told as either.
        if (!ServiceCommandSupport::failureMeansNoServiceApp(failure) &&
            !ServiceCommandSupport::failureMeansSignedOut(*container, failure)) {
            terminal.print(TerminalText("  ") << danger("Could not be read from the Tarvo service: " +
                                                        sanitizeForTerminal(failure.what(), true)));
            terminal.write("\n");
            return false;
        }
    }
    if (app) {
        // Reduces a secret to whether it exists, so its value never reaches the table. It is
        // generic so that it can take either secret member.
        auto present = [](const auto& secret) { return secret ? "(set)" : "(none)"; };
        // The webhook address is built from the bundle identifier rather than read from the
        // fetched app. The license key is printed in full, as it is the public half.
        terminal.table(columns, {{"appcast-url", app->appcastURL.text()},
                                 {"custom-domain", app->customDomain.value_or("(none)")},
                                 {"release-notes-url",
                                  app->fullReleaseNotesURL ? app->fullReleaseNotesURL->text() : "(none)"},
                                 {"license-public-key", app->licensePublicKey.value_or("(none)")},
                                 {"stripe-secret-key", present(app->stripeSecretKey)},
                                 {"stripe-webhook-secret", present(app->stripeWebhookSecret)},
                                 {"stripe-managed-payments", boolText(app->stripeManagedPayments)},
                                 {"stripe-webhook-url", ServiceURL::stripeWebhookURL(bundleId_).text()}});
    } else {
        notConfigured(terminal, "Not an Tarvo-hosted app or not logged in");
    }
    terminal.write("\n");
    return true;
}

} // namespace tarvo
