#include "TarvoCLI/Commands/Release/ReleasedBuilds.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/ServerReleaseRepository.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

namespace tarvo::ReleasedBuilds {

namespace {

std::optional<Url> parsedOrFail(const std::string& text, const std::string& option) {
    auto url = Url::parse(text);
    if (!url)
        throw CLIError("invalid_argument", option + " is not a valid URL: " + text);
    return url;
}

} // namespace

std::optional<S3Configuration> s3Destination(const ReleaseRun& run) {
    const S3DestinationOptions& given = run.options.s3Destination;
    const auto bucket = run.optionOrVariable(given.s3Bucket, "TARVO_S3_BUCKET");
    if (!bucket)
        return std::nullopt;
    const auto region = run.optionOrVariable(given.s3Region, "TARVO_S3_REGION");
    const auto publicUrl = run.optionOrVariable(given.s3PublicUrl, "TARVO_S3_PUBLIC_URL");
    std::string missing;
    if (!region)
        missing = "--s3-region (or TARVO_S3_REGION)";
    if (!publicUrl)
        missing += std::string(missing.empty() ? "" : ", ") + "--s3-public-url (or TARVO_S3_PUBLIC_URL)";
    if (!missing.empty())
        throw CLIError("invalid_argument",
                       "Incomplete S3 destination for bucket \"" + *bucket + "\". Missing: " + missing + ".");
    S3Configuration configuration{
        .bucket = *bucket,
        .region = *region,
        .pathPrefix = run.optionOrVariable(given.s3PathPrefix, "TARVO_S3_PATH_PREFIX"),
        .publicBaseURL = *parsedOrFail(*publicUrl, "--s3-public-url"),
        .appcastPath =
            run.optionOrVariable(given.s3AppcastPath, "TARVO_S3_APPCAST_PATH").value_or("appcast.xml")};
    if (const auto endpoint = run.optionOrVariable(given.s3Endpoint, "TARVO_S3_ENDPOINT"))
        configuration.endpoint = parsedOrFail(*endpoint, "--s3-endpoint");
    return configuration;
}

S3Credentials s3Credentials(const ReleaseRun& run, const std::string& bundleIdentifier) {
    const auto accessKey = run.optionOrVariable(run.options.s3AccessKeyId, "AWS_ACCESS_KEY_ID");
    const auto secret = run.optionOrVariable(run.options.s3SecretAccessKey, "AWS_SECRET_ACCESS_KEY");
    if (accessKey && secret)
        return S3Credentials{*accessKey, SecretText(*secret)};
    try {
        return run.environment.openKeyChain()->getS3Credentials(bundleIdentifier);
    } catch (const std::exception&) {
        throw CLIError(
            "app_not_configured",
            "No S3 credentials found. Provide --s3-access-key-id and --s3-secret-access-key, set "
            "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY, or store them in Keychain via the macOS app.");
    }
}

std::vector<Release> fromAppcast(const LocalApp& app, const S3Credentials& credentials) {
    auto storage = std::make_shared<S3AppcastStorage>(app.storage.s3, credentials);
    return AppcastReleaseRepository(App(app), storage, app.storage.s3.publicBaseURL).list();
}

std::vector<Release> fromService(const std::shared_ptr<APIClient>& apiClient,
                                 const std::string& bundleIdentifier) {
    for (const ServerApp& app : AppRepositories::server(apiClient).list())
        if (app.bundleIdentifier == bundleIdentifier)
            return ServerReleaseRepository(apiClient, app.id).list();
    throw CLIError("app_not_configured",
                   "App (" + bundleIdentifier +
                       ") not found. Run `tarvo setup` to register it, or pass the S3 destination directly "
                       "(--s3-bucket, --s3-region, --s3-public-url, or TARVO_S3_* environment variables).");
}

std::vector<Release> fetchReleasedBuilds(const ReleaseRun& run, const std::string& bundleIdentifier) {
    const std::optional<LocalApp> stored =
        AppRepositories::local(run.environment, run.environment.openSettings()).fetchStored(bundleIdentifier);
    if (auto configuration = s3Destination(run)) {
        // Stands in for the app for this lookup only; it is never stored.
        const LocalApp transient{.bundleIdentifier = bundleIdentifier,
                                 .id = Uuid::random(),
                                 .name = bundleIdentifier,
                                 .storage = {*configuration}};
        return fromAppcast(transient, s3Credentials(run, bundleIdentifier));
    }
    if (stored)
        return fromAppcast(*stored, s3Credentials(run, bundleIdentifier));
    return fromService(run.environment.makeContainer()->apiClient(), bundleIdentifier);
}

} // namespace tarvo::ReleasedBuilds
