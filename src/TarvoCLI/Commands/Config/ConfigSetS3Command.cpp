/*
 * Changes one S3 field of a locally stored app from the command line. The run goes from cheap
 * checks to the write: look the app up by bundle identifier, let the shared S3 check refuse the
 * value, parse it as a web address where the field needs one, and only then change the stored
 * record. A refusal or failure prints one message and returns 1. Success returns 0, even when a
 * doubt about the bucket name is printed after it.
 */
#include "TarvoCLI/Commands/Config/ConfigSetS3Command.hpp"

#include "Models/S3SettingCheck.hpp"

#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/AppRepository/AppRepositoryError.hpp"

namespace tarvo {

namespace {

// Translates the command-line field into the enum that S3SettingCheck takes. A new S3Field needs a
// case here as well as in the switch inside run().
S3Setting settingOf(S3Field field) {
    switch (field) {
    case S3Field::bucket:
        return S3Setting::bucket;
    case S3Field::region:
        return S3Setting::region;
    case S3Field::endpoint:
        return S3Setting::endpoint;
    case S3Field::pathPrefix:
        return S3Setting::pathPrefix;
    case S3Field::publicBaseURL:
        return S3Setting::publicBaseURL;
    case S3Field::appcastPath:
        return S3Setting::appcastPath;
    }
    // Reached only by a value that matches none of the cases above.
    return S3Setting::bucket;
}

} // namespace

int ConfigSetS3Command::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto fail = [&](const std::string& message) {
        terminal.print(danger(message));
        return 1;
    };
    const std::string notFound = "App not found. Run `tarvo release` first to set up your app.";
    try {
        LocalAppRepository apps = AppRepositories::local(environment, environment.openSettings());
        // The lookup gives the app's id, which the change below needs; the copy itself is never
        // written back.
        std::optional<LocalApp> app = apps.fetchStored(bundleId_);
        if (!app)
            return fail(notFound);
        // Checked before the store is locked: a value that is refused, or no URL, changes nothing.
        if (std::optional<std::string> refused = S3SettingCheck::refusal(settingOf(field()), value_))
            return fail(*refused);
        // Filled exactly for the two address fields. The endpoint and publicBaseURL cases below
        // dereference it without a test and rely on this condition naming the same fields.
        std::optional<Url> url;
        if (field() == S3Field::endpoint || field() == S3Field::publicBaseURL) {
            url = webAddress(value_);
            if (!url)
                return fail("Invalid URL: " + sanitizeForTerminal(value_));
        }
        // The inner try gives a vanished app and a SharedFeedError their own wording. Everything
        // else, including the rethrown repository errors, ends in the outer handler as "Failed to
        // save: ...".
        try {
            // Only this member changes, in the app as stored when the store is locked, so a change
            // of another member made meanwhile (another run, the desktop) stays.
            apps.change(app->id, [&](LocalApp& stored) {
                S3Configuration& s3 = stored.storage.s3;
                switch (field()) {
                case S3Field::bucket:
                    s3.bucket = value_;
                    break;
                case S3Field::region:
                    s3.region = value_;
                    break;
                case S3Field::pathPrefix:
                    s3.pathPrefix = value_;
                    break;
                case S3Field::appcastPath:
                    s3.appcastPath = value_;
                    break;
                case S3Field::endpoint:
                    s3.endpoint = *url;
                    break;
                case S3Field::publicBaseURL:
                    s3.publicBaseURL = *url;
                    break;
                }
            });
        } catch (const AppRepositoryError& error) {
            // The app may have left the list since it was read.
            if (error.kind() != AppRepositoryError::Kind::appNotFound)
                throw;
            return fail(notFound);
        } catch (const SharedFeedError& refusal) {
            return fail(sanitizeForTerminal(refusal.what()));
        }
    } catch (const std::exception& failure) {
        return fail(std::string("Failed to save: ") + failure.what());
    }
    terminal.alert(AlertKind::success, TerminalText("Set s3." + toString(field()) + " to ")
                                           << primary(sanitizeForTerminal(value_)));
    // Only a doubt, not a refusal: the bucket is already saved at this point and the status stays
    // 0.
    if (field() == S3Field::bucket)
        if (std::optional<std::string> doubt = S3SettingCheck::bucketWarning(value_))
            terminal.alert(AlertKind::warning, TerminalText(*doubt));
    return 0;
}

} // namespace tarvo
