#include "TarvoCLI/Commands/Release/ReleaseDestination.hpp"

#include "KeyChain/KeyChainStore.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/AppRepositories.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"

#include <array>
#include <vector>

namespace tarvo {

namespace {

std::optional<std::string> merged(const std::optional<std::string>& option, const Environment& environment,
                                  const char* name) {
    if (option && !option->empty())
        return option;
    auto found = environment.find(name);
    if (found != environment.end() && !found->second.empty())
        return found->second;
    return std::nullopt;
}

} // namespace

S3DestinationOptions::Resolved S3DestinationOptions::resolved(const Environment& environment) const {
    return Resolved{.bucket = merged(s3Bucket, environment, "TARVO_S3_BUCKET"),
                    .region = merged(s3Region, environment, "TARVO_S3_REGION"),
                    .publicUrl = merged(s3PublicUrl, environment, "TARVO_S3_PUBLIC_URL"),
                    .endpoint = merged(s3Endpoint, environment, "TARVO_S3_ENDPOINT"),
                    .pathPrefix = merged(s3PathPrefix, environment, "TARVO_S3_PATH_PREFIX"),
                    .appcastPath = merged(s3AppcastPath, environment, "TARVO_S3_APPCAST_PATH")};
}

std::optional<S3Configuration> S3DestinationOptions::makeConfiguration(const Environment& environment) const {
    const Resolved values = resolved(environment);
    if (!values.bucket)
        return std::nullopt;
    std::vector<std::string> missing;
    if (!values.region)
        missing.emplace_back("--s3-region (or TARVO_S3_REGION)");
    if (!values.publicUrl)
        missing.emplace_back("--s3-public-url (or TARVO_S3_PUBLIC_URL)");
    if (!missing.empty()) {
        std::string list;
        for (const auto& item : missing)
            list += (list.empty() ? "" : ", ") + item;
        throw CLIError("invalid_argument", "Incomplete S3 destination for bucket \"" + *values.bucket +
                                               "\". Missing: " + list + ".");
    }
    const std::optional<Url> publicBaseURL = Url::parse(*values.publicUrl);
    if (!publicBaseURL)
        throw CLIError("invalid_argument", "--s3-public-url is not a valid URL: " + *values.publicUrl);
    std::optional<Url> endpoint;
    if (values.endpoint) {
        endpoint = Url::parse(*values.endpoint);
        if (!endpoint)
            throw CLIError("invalid_argument", "--s3-endpoint is not a valid URL: " + *values.endpoint);
    }
    return S3Configuration{.bucket = *values.bucket,
                           .region = *values.region,
                           .endpoint = endpoint,
                           .pathPrefix = values.pathPrefix,
                           .publicBaseURL = *publicBaseURL,
                           .appcastPath = values.appcastPath.value_or("appcast.xml")};
}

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
    const std::optional<LocalApp> stored = repository.fetchStored(bundleIdentifier);
    const std::optional<S3Configuration> configuration =
        run.options.s3Destination.makeConfiguration(run.environment.variables);
    return resolveDestination(stored, configuration);
}

S3Credentials resolveS3Credentials(const ReleaseRun& run, const std::string& bundleIdentifier) {
    const auto accessKey = run.optionOrVariable(run.options.s3AccessKeyId, "AWS_ACCESS_KEY_ID");
    const auto secret = run.optionOrVariable(run.options.s3SecretAccessKey, "AWS_SECRET_ACCESS_KEY");
    if (accessKey && secret)
        return S3Credentials{*accessKey, SecretText(*secret)};
    try {
        return run.environment.openKeyChain()->getS3Credentials(bundleIdentifier);
    } catch (const std::exception&) {
        // Whatever kept the keychain from answering, the user's way out is the same.
        throw CLIError(
            "app_not_configured",
            "No S3 credentials found. Provide --s3-access-key-id and --s3-secret-access-key, set "
            "AWS_ACCESS_KEY_ID/AWS_SECRET_ACCESS_KEY, or store them in Keychain via the macOS app.");
    }
}

} // namespace tarvo
