#include "TarvoCLI/Commands/Release/ReleaseDestination.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Models/S3SettingCheck.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"

namespace tarvo {

ReleaseDestination
ReleaseDestination::resolveDestination(const std::optional<LocalApp>& storedApp,
                                       const std::optional<S3Configuration>& s3Configuration) {
    if (s3Configuration)
        return {EphemeralS3{*s3Configuration}};
    if (storedApp)
        return {StoredS3{*storedApp}};
    return {Server{}};
}

ReleaseDestination ReleaseDestination::resolveReleaseDestination(const ReleaseRun& run,
                                                                 const std::string& bundleIdentifier) {
    const LocalAppRepository repository =
        AppRepositories::local(run.environment, run.environment.openSettings());
    const std::vector<LocalApp> apps = repository.listStored();
    // An app stored in a form this version cannot read is no app that is not set up: it holds its
    // bundle identifier, and its feed is not known.
    const std::optional<LocalApp> stored = repository.fetchStored(bundleIdentifier);
    const std::optional<S3Configuration> configuration =
        run.options.s3Destination.makeConfiguration(run.environment.variables);
    ReleaseDestination destination = resolveDestination(stored, configuration);
    // A destination given for this run and a stored one alike: the feed must be no other app's,
    // or that app's users would be offered this build.
    const S3Configuration* feed = nullptr;
    if (const auto* given = std::get_if<EphemeralS3>(&destination.value))
        feed = &given->configuration;
    else if (const auto* own = std::get_if<StoredS3>(&destination.value))
        feed = &own->app.storage.s3;
    if (feed) {
        // Given for this run or stored by an older version: a value every request would fail on
        // is refused before the first upload.
        if (auto refused = S3SettingCheck::refusal(*feed))
            throw CLIError("invalid_argument", *refused);
        if (auto refusal = LocalAppRepository::sharedFeedRefusal(apps, *feed, bundleIdentifier))
            throw CLIError("invalid_argument", *refusal);
    }
    return destination;
}

S3Credentials resolveS3Credentials(const ReleaseRun& run, const std::string& bundleIdentifier) {
    const auto accessKey = run.optionOrVariable(run.options.s3AccessKeyId, "AWS_ACCESS_KEY_ID");
    const auto secret = run.optionOrVariable(run.options.s3SecretAccessKey, "AWS_SECRET_ACCESS_KEY");
    if (accessKey && secret)
        return S3Credentials{*accessKey, SecretText(*secret)};
    try {
        return run.environment.openKeyChain()->getS3Credentials(bundleIdentifier);
    } catch (const KeychainError& error) {
        if (error.kind() != KeychainError::Kind::itemNotFound)
            throw CLIError("keychain_error", error.what());
        throw CLIError(
            "app_not_configured",
            "No S3 credentials found. Provide --s3-access-key-id and --s3-secret-access-key, set "
            "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY, or store them in Keychain via the macOS app.");
    } catch (const DecodingError& error) {
        throw CLIError("keychain_error", error.what());
    }
}

} // namespace tarvo
