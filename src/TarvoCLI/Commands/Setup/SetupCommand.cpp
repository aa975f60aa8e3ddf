#include "TarvoCLI/Commands/Setup/SetupCommand.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Models/LocalApp.hpp"
#include "Models/S3SettingCheck.hpp"
#include "Models/ServerApp.hpp"
#include "Platform/Error.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Unicode.hpp"
#include "TarvoAPI/APIError.hpp"
#include "TarvoCLI/Commands/Setup/SetupError.hpp"
#include "TarvoCLI/Commands/Setup/SetupPrompts.hpp"
#include "TarvoCLI/Models/ConfigFields.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "TarvoCore/Services/AppRepository/AppRegistration.hpp"
#include "TarvoCore/Services/AppRepository/LocalAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"
#include "TarvoCore/Services/AppRepository/ServerAppRepository.hpp"
#include "TarvoCore/Services/AppRepository/SetupTurn.hpp"
#include "TarvoCore/Services/BundleImportService.hpp"
#include "TarvoCore/Services/IconConverter.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

namespace {

/// A failure that ends the run with this line.
struct Stop {
    std::string line;
};

std::string hostingHelp() {
    std::string values;
    for (HostingType type : allCases<HostingType>())
        values += (values.empty() ? "" : ", ") + toString(type);
    return "Hosting type (" + values + ")";
}

/// The run's environment without CI: the command asks exactly when a value is missing, and only
/// whether a terminal can answer decides whether it can.
Environment withoutCI(Environment variables) {
    variables.erase("CI");
    return variables;
}

std::string describe(const std::exception& error) { return sanitizeForTerminal(error.what(), true); }

} // namespace

std::string SetupCommand::discussion() {
    return "Walks you through setting up a new app with Tarvo, including:\n"
           "- Extracting app metadata\n"
           "- Choosing hosting (Tarvo managed or S3 self-hosted)\n"
           "- Configuring S3 storage (if self-hosted)\n"
           "- Generating Sparkle signing keys\n"
           "- Registering the app\n"
           "\n"
           "Non-interactive mode (for CI/CD and agents):\n"
           "  tarvo setup /path/to/App.app --hosting tarvo --generate-sparkle-key\n"
           "  tarvo setup /path/to/App.app --hosting s3 \\\n"
           "    --s3-bucket my-bucket --s3-region us-east-1 \\\n"
           "    --s3-public-url https://cdn.example.com \\\n"
           "    --s3-access-key-id AKIA... --s3-secret-access-key secret...\n"
           "\n"
           "Setup asks for whatever the options and TARVO_S3_* variables leave out whenever a\n"
           "terminal can answer, also when CI is set. Without one it asks nothing and stops at\n"
           "the first value it lacks.\n"
           "\n"
           "Every failure ends with status 1.\n"
           "\n"
           "After setup, use `tarvo release` to publish your first release.";
}

void SetupCommand::configure(CLI::App& app) {
    app.add_option("path", path_, "Path to the .app bundle");
    std::vector<std::string> hostingValues;
    for (HostingType type : allCases<HostingType>())
        hostingValues.push_back(toString(type));
    app.add_option("--hosting", hosting_, hostingHelp())->check(CLI::IsMember(hostingValues));
    s3Destination_.configure(app);
    app.add_option("--s3-access-key-id", s3AccessKeyId_, "S3 access key ID (required for S3)");
    app.add_option("--s3-secret-access-key", s3SecretAccessKey_, "S3 secret access key (required for S3)");
    app.add_option("--sparkle-key", sparkleKey_, "Base64-encoded Ed25519 private key for Sparkle signing");
    app.add_flag("--generate-sparkle-key", generateSparkleKey_,
                 "Generate a new Sparkle signing key without prompting");
}

int SetupCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, withoutCI(environment.variables));
    SetupPrompts prompts(terminal);
    auto fail = [&](const std::string& line) {
        terminal.print(danger(line));
        return 1;
    };
    try {
        std::shared_ptr<KeyChainStore> keyChain = environment.openKeyChain();
        std::shared_ptr<StorageControllerProtocol> settings = environment.openSettings();
        std::unique_ptr<DependencyContainer> container = environment.makeContainer();

        std::string path;
        if (path_)
            path = *path_;
        else
            path = trimmingWhitespaceAndNewlines(prompts.ask("App Path", "Path to your .app bundle"));
        const std::filesystem::path file = absolutePath(path);

        std::optional<ImportedBundle> imported;
        try {
            terminal.progress(
                {"Extract app metadata", "App metadata extracted", "Failed to extract app metadata"},
                [&](ProgressStep&) { imported = BundleImportService::importBundle(file); });
        } catch (const std::exception& error) {
            return fail("Failed to import app: " + describe(error));
        }
        const BundleInfo info = imported->bundleInfo();
        const std::string name = sanitizeForTerminal(info.name);
        terminal.print(primary("App: " + name));
        terminal.print(muted("Bundle ID: " + sanitizeForTerminal(info.identifier)));
        terminal.print(muted("Version: " + sanitizeForTerminal(info.versionDescription())));
        terminal.write("\n");

        LocalAppRepository localApps(settings, keyChain);
        // What this version cannot read of the settings a setup writes is said before anything is
        // asked: an app stored in such a form holds its bundle identifier, keys and all.
        std::optional<LocalApp> storedApp;
        try {
            PendingS3Credentials::check(*settings);
            storedApp = localApps.fetchStored(info.identifier);
        } catch (const std::exception& error) {
            return fail(describe(error));
        }
        // An S3 access key that a cut setup stored without its app goes now.
        PendingS3Credentials::settle(*settings, *keyChain);
        if (std::optional<std::string> notice = localApps.unreadableNotice())
            terminal.printError(warning(*notice));
        ServerAppRepository serverApps(container->apiClient(), [](const Url& icon, int size) {
            return IconConverter::writePNG(icon.filePath().value_or(icon.path()), size);
        });

        if (storedApp)
            return fail("App \"" + name + "\" is already set up (S3-hosted).");
        bool registered = false;
        try {
            serverApps.fetch(info.identifier);
            registered = true;
        } catch (const KeychainError& error) {
            // Every road of a setup needs the keychain: one that does not answer is said now,
            // not after the questions.
            if (error.kind() == KeychainError::Kind::timedOut)
                return fail(describe(error));
        } catch (const std::exception&) {
            // Not on the service, nobody signed in, or no service: none of these stops a setup.
        }
        if (registered)
            return fail("App \"" + name + "\" is already registered on Tarvo.");

        bool selfHosted = false;
        if (hosting_) {
            selfHosted = *hosting_ == toString(HostingType::s3);
        } else {
            const std::vector<std::string> options = {"Tarvo (managed hosting)", "S3 (self-hosted)"};
            selfHosted = options[prompts.choose("How would you like to host " + name + "?", options)].rfind(
                             "S3", 0) == 0;
        }

        std::optional<S3Configuration> s3;
        std::optional<S3Credentials> s3Credentials;
        if (selfHosted) {
            try {
                s3 = resolveS3Configuration(prompts, environment.variables);
            } catch (const PromptUnavailableError&) {
                throw;
            } catch (const std::exception& error) {
                return fail(describe(error));
            }
            if (s3->bucket.empty())
                return fail("Invalid S3 configuration. Bucket and public URL are required.");
            if (std::optional<std::string> refused = S3SettingCheck::refusal(*s3))
                return fail(*refused);
            if (std::optional<std::string> doubt = S3SettingCheck::bucketWarning(s3->bucket))
                terminal.printError(warning("Warning: " + *doubt));
            if (auto refusal =
                    LocalAppRepository::sharedFeedRefusal(localApps.listStored(), *s3, info.identifier))
                return fail(sanitizeForTerminal(*refusal));

            if (s3AccessKeyId_ && s3SecretAccessKey_) {
                s3Credentials = S3Credentials{*s3AccessKeyId_, SecretText(*s3SecretAccessKey_)};
            } else {
                std::string accessKeyId = prompts.ask("S3 Access Key ID", "What is your S3 access key ID?");
                s3Credentials = S3Credentials{
                    accessKeyId, SecretText(prompts.askSecret("S3 Secret Access Key",
                                                              "What is your S3 secret access key?"))};
            }
        }

        std::optional<SparkleKeyChoice> key;
        // A stored key met here may be another setup's of this app, which stores its app in the
        // same locked step: that step tells which.
        std::optional<std::string> keyConflict;
        try {
            key = chooseSparkleKey(info.identifier, *keyChain, prompts);
        } catch (const PromptUnavailableError&) {
            throw;
        } catch (const SetupError& error) {
            if (!s3)
                return fail("Key error: " + describe(error));
            keyConflict = "Key error: " + describe(error);
        } catch (const std::exception& error) {
            return fail("Key error: " + describe(error));
        }
        auto showPublicKey = [&] {
            terminal.write("\n");
            terminal.print(primary("Sparkle Public Key:"));
            terminal.print(key->publicKey);
            terminal.write("\n");
        };

        std::optional<Url> appcastURL;
        if (s3) {
            LocalApp app{.bundleIdentifier = info.identifier,
                         .edDSAPublicKey = key ? std::optional(key->publicKey) : std::nullopt,
                         .iconURL = std::nullopt,
                         .id = Uuid::random(),
                         .name = info.name,
                         .releases = {},
                         .storage = StorageConfiguration{*s3}};
            // Decided again, and the keys stored, in this setup's turn: of two setups of one app at
            // once, the second finds the first's app and stores nothing, so the keychain keeps the
            // key that the stored app names. The keychain is called outside the settings file's
            // lock, which other programs' changes of the settings wait for.
            std::optional<SetupTurn> turn;
            try {
                turn.emplace(info.identifier, [&](bool waiting) {
                    if (waiting)
                        terminal.print(muted("Waiting for another setup of " + name + " to finish..."));
                });
            } catch (const std::filesystem::filesystem_error& error) {
                return fail("Failed to create app: " + describe(error));
            }
            const std::string alreadySetUp = "App \"" + name + "\" is already set up (S3-hosted).";
            try {
                if (localApps.fetchStored(info.identifier))
                    return fail(alreadySetUp);
            } catch (const std::exception& error) {
                return fail("Failed to create app: " + describe(error));
            }
            if (keyConflict)
                return fail(*keyConflict);
            // Recorded before the access key is written, so that a run cut before its app is
            // stored leaves a record by which a later run removes the key; a failure below
            // removes it at once.
            std::optional<PendingS3Credentials> pending;
            try {
                pending.emplace(*settings, *keyChain, info.identifier);
                keyChain->setS3Credentials(*s3Credentials, info.identifier);
            } catch (const std::exception& error) {
                return fail("Failed to store S3 credentials: " + describe(error));
            }
            try {
                keepSparkleKey(*key, info.identifier, *keyChain);
            } catch (const std::exception& error) {
                return fail("Key error: " + describe(error));
            }
            // The app is stored last: a run cut before it leaves the update key, which the next
            // setup of this app finds, and a recorded access key, which a later run removes;
            // never an app without its keys.
            bool stored = false;
            try {
                localApps.createChecked(app, [&](const std::vector<LocalApp>& apps) {
                    for (const LocalApp& other : apps)
                        if (other.bundleIdentifier == info.identifier) {
                            stored = true;
                            throw Error(alreadySetUp);
                        }
                });
            } catch (const SharedFeedError& refusal) {
                return fail(sanitizeForTerminal(refusal.what()));
            } catch (const std::exception& error) {
                if (stored)
                    return fail(alreadySetUp);
                return fail("Failed to create app: " + describe(error));
            }
            pending->done();
            showPublicKey();
            appcastURL = s3->appcastURL();
        } else {
            showPublicKey();
            std::optional<std::string> stop;
            try {
                terminal.progress(
                    {"Register app", "App registered", "Failed to register app"}, [&](ProgressStep& step) {
                        try {
                            appcastURL = registerOnService(info, *key, serverApps, *keyChain, stop);
                        } catch (const serviceOutcome::ChangeUnknownError&) {
                            step.finish(false, "App may have been registered");
                            throw;
                        }
                    });
            } catch (const std::exception& error) {
                return fail(stop.value_or("Failed to create app: " + describe(error)));
            }
        }

        displaySparkleConfig(*appcastURL, key->publicKey, terminal);
        terminal.write("\n");
        terminal.alert(AlertKind::success, TerminalText("Setup complete! Run ")
                                               << command("tarvo release")
                                               << " to publish your first release.");
        return 0;
    } catch (const std::exception& error) {
        // A question nobody can answer, or an input that ended before the answer.
        return fail(describe(error));
    }
}

Url SetupCommand::registerOnService(const BundleInfo& info, const SparkleKeyChoice& key,
                                    ServerAppRepository& serverApps, KeyChainStore& keyChain,
                                    std::optional<std::string>& stop) const {
    const std::string name = "\"" + sanitizeForTerminal(info.name) + "\"";
    const std::string& bundle = info.identifier;
    const std::string check = "Check with `tarvo apps list`";
    const std::string startAgain =
        "delete it with `tarvo apps delete -b " + bundle + " --yes` and run `tarvo setup` again";
    ServerApp app{.id = Uuid::random(),
                  .name = info.name,
                  .bundleIdentifier = bundle,
                  .edDSAPublicKey = key.publicKey,
                  .fullReleaseNotesURL = std::nullopt,
                  .iconURL = std::nullopt,
                  // Not sent: the service answers with the app's real feed.
                  .appcastURL = ServiceURL::websiteURL(),
                  .customDomain = std::nullopt,
                  .licensePublicKey = std::nullopt,
                  .stripeSecretKey = std::nullopt,
                  .stripeWebhookSecret = std::nullopt,
                  .stripeManagedPayments = false,
                  .releases = {}};
    // The registration runs to its answer, and a new key is stored only once the service took the
    // app with its public half, or may still take it: of two setups of one app at once, the one the
    // service refuses stores nothing, and a registration that lands late finds its key stored.
    const interruptCleanup::InterruptionShield shield;
    const interruptCleanup::ForcedExitNote note("Stopped while registering " + name +
                                                " on Tarvo: the app may be registered without its update "
                                                "key stored here. " +
                                                check + "; if it is there, " + startAgain + ".");
    const AppRegistration registration = registerServerApp(serverApps, app);
    const std::exception_ptr& lost = registration.failure;
    if (registration.settled == serviceOutcome::Settled::notApplied)
        std::rethrow_exception(lost);
    if (registration.settled == serviceOutcome::Settled::unknown) {
        // The registration may still land with this key's public half: the key is kept here, so
        // that the app it registers can be released; a key kept for nothing harms nobody.
        std::string kept = "Its update key is stored here, so that the app can be released if it was "
                           "registered. ";
        try {
            keepSparkleKey(key, bundle, keyChain);
        } catch (const std::exception& error) {
            kept = "Its update key could not be stored here (" + describe(error) + "). ";
        }
        stop = serviceOutcome::unknownText("The registration of " + name, lost, registration.judgement,
                                           kept + check +
                                               ": if the app is not there, run `tarvo setup` again; if it "
                                               "is there with another update key, " +
                                               startAgain + ".",
                                           "the app on Tarvo");
        throw serviceOutcome::ChangeUnknownError(*stop);
    }
    const ServerApp& registered = *registration.app;
    if (registered.edDSAPublicKey != key.publicKey) {
        stop = "Failed to create app: " + name +
               " was registered on Tarvo meanwhile by another setup, with another update key; this "
               "run stored no key. Release with that setup's key (`tarvo export sparkle-key -b " +
               bundle + "` where it ran).";
        throw Error(*stop);
    }
    try {
        keepSparkleKey(key, bundle, keyChain);
    } catch (const std::exception& error) {
        stop = "App " + name + " is registered on Tarvo, but its update key could not be stored here (" +
               describe(error) + "), so nothing can sign its updates. To start over, " + startAgain + ".";
        throw;
    }
    return registered.appcastURL;
}

void SetupCommand::displaySparkleConfig(const Url& appcastURL, const std::string& publicKey,
                                        Terminal& terminal) {
    terminal.write("\n");
    terminal.print(primary("Add these to your app's Info.plist:"));
    terminal.table({"Key", "Value"}, {{"SUFeedURL", appcastURL.text()}, {"SUPublicEDKey", publicKey}});
    terminal.write("\n");
    terminal.print(muted("Learn how to integrate Sparkle: " + ServiceURL::help::sparkle().text()));
}

} // namespace tarvo
