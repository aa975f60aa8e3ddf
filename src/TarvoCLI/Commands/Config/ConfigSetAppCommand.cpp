/*
 * Changes one field of a hosted app by a round trip: the record is fetched from the service, one
 * member is replaced from the typed value, and the whole record is sent back. The record that the
 * service returns is then checked, because a member meant to be cleared may still be there.
 * Failures give status 1, and a secret is printed in cloaked form only.
 */
#include "TarvoCLI/Commands/Config/ConfigSetAppCommand.hpp"

#include "Models/ServerAppMember.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

namespace tarvo {

namespace {

/// The member of the record that a field names; none for the switch, which is never absent.
std::optional<ServerAppMember> memberOf(AppField field) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // field added later without a case here.
    switch (field) {
    case AppField::customDomain:
        return ServerAppMember::customDomain;
    case AppField::releaseNotesURL:
        return ServerAppMember::fullReleaseNotesURL;
    case AppField::stripeSecretKey:
        return ServerAppMember::stripeSecretKey;
    case AppField::stripeWebhookSecret:
        return ServerAppMember::stripeWebhookSecret;
    case AppField::stripeManagedPayments:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

int ConfigSetAppCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    // Gives the exit status back, so a refusal can print and leave run() in one return statement.
    auto fail = [&](const std::string& message) {
        terminal.print(danger(message));
        return 1;
    };
    // An empty value means removal: `custom-domain ""` gives an absent member, not a present but
    // empty text. The secrets follow the same rule below.
    auto optionalText = [&]() -> std::optional<std::string> {
        return value_.empty() ? std::nullopt : std::optional(value_);
    };
    auto optionalSecret = [&]() -> std::optional<SecretText> {
        return value_.empty() ? std::nullopt : std::optional(SecretText(value_));
    };
    try {
        ServerAppRepository apps = AppRepositories::server(environment.makeContainer()->apiClient());
        // The update carries the whole fetched record, so only the one changed member differs.
        ServerApp app = apps.fetch(bundleId_);
        // The value is judged after the fetch, so a failed fetch is reported before a malformed
        // value. Both refusals in this switch return before update(), which leaves the service's
        // record as it was.
        switch (field()) {
        case AppField::customDomain:
            app.customDomain = optionalText();
            break;
        case AppField::stripeSecretKey:
            app.stripeSecretKey = optionalSecret();
            break;
        case AppField::stripeWebhookSecret:
            app.stripeWebhookSecret = optionalSecret();
            break;
        case AppField::releaseNotesURL: {
            std::optional<Url> url = Url::parse(value_);
            if (!url)
                return fail("Invalid URL: " + sanitizeForTerminal(value_));
            app.fullReleaseNotesURL = *url;
            break;
        }
        case AppField::stripeManagedPayments: {
            std::optional<bool> parsed = parseBool(value_);
            if (!parsed)
                return fail("Invalid boolean value: " + sanitizeForTerminal(value_) + ". Use true/false.");
            app.stripeManagedPayments = *parsed;
            break;
        }
        }
        const ServerApp updated = apps.update(app);
        // An update that returns normally is not taken as proof of clearing: the record sent and
        // the record returned are compared for this member. The switch field has no such member
        // and skips the check.
        if (auto member = memberOf(field()); member && keptDespiteClearing(*member, app, updated))
            return fail("Failed to update app: " + toString(field()) + " could not be cleared.");
    } catch (const std::exception& failure) {
        ServiceCommandSupport::printFailure(terminal, "Failed to update app: ", failure);
        return 1;
    }
    // An emptied member is gone from the app: "to" with nothing after it would read as a value lost.
    if (value_.empty() && (field() == AppField::customDomain || field() == AppField::stripeSecretKey ||
                           field() == AppField::stripeWebhookSecret)) {
        terminal.alert(AlertKind::success, TerminalText("Cleared app." + toString(field())));
        return 0;
    }
    // The confirmation repeats the typed value, and terminal output can end up in logs, so the two
    // secrets go through cloak() first.
    const bool secret = field() == AppField::stripeSecretKey || field() == AppField::stripeWebhookSecret;
    terminal.alert(AlertKind::success, TerminalText("Set app." + toString(field()) + " to ")
                                           << primary(secret ? cloak(value_) : sanitizeForTerminal(value_)));
    return 0;
}

} // namespace tarvo
