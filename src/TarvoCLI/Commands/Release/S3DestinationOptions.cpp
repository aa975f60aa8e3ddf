/*
 * Gathers an S3 destination from command-line flags, with environment variables as the fallback,
 * and turns it into a checked configuration. configure binds the flags to the members, so parsing
 * must be done before resolved or makeConfiguration reads them. Values are picked one by one,
 * which lets flags and variables mix, and makeConfiguration then judges the combination.
 */
#include "TarvoCLI/Commands/Release/S3DestinationOptions.hpp"

#include "TarvoCLI/Output/CLIError.hpp"

#include <CLI/CLI.hpp>

#include <vector>

namespace tarvo {

// CLI11 keeps references to these members and writes to them while parsing, so this object must
// stay alive and in place until then.
void S3DestinationOptions::configure(CLI::App& app) {
    app.add_option("--s3-bucket", s3Bucket, "S3 bucket name (or TARVO_S3_BUCKET)");
    app.add_option("--s3-region", s3Region, "S3 region, e.g. us-east-1 (or TARVO_S3_REGION)");
    app.add_option("--s3-public-url", s3PublicUrl,
                   "S3 public base URL for downloads (or TARVO_S3_PUBLIC_URL)");
    app.add_option("--s3-endpoint", s3Endpoint, "Custom S3 endpoint URL (or TARVO_S3_ENDPOINT)");
    app.add_option("--s3-path-prefix", s3PathPrefix,
                   "S3 path prefix for uploaded files (or TARVO_S3_PATH_PREFIX)");
    app.add_option("--s3-appcast-path", s3AppcastPath,
                   "Path to appcast.xml within the bucket (or TARVO_S3_APPCAST_PATH)");
}

S3DestinationOptions::Resolved S3DestinationOptions::resolved(const Environment& environment) const {
    auto pick = [&](const std::optional<std::string>& option,
                    const char* variable) -> std::optional<std::string> {
        // An empty flag counts as not given: --s3-region "" with TARVO_S3_REGION=eu-west-1 yields
        // eu-west-1. An empty variable counts as unset too.
        if (option && !option->empty())
            return option;
        if (auto found = environment.find(variable); found != environment.end() && !found->second.empty())
            return found->second;
        return std::nullopt;
    };
    return {.bucket = pick(s3Bucket, "TARVO_S3_BUCKET"),
            .region = pick(s3Region, "TARVO_S3_REGION"),
            .publicUrl = pick(s3PublicUrl, "TARVO_S3_PUBLIC_URL"),
            .endpoint = pick(s3Endpoint, "TARVO_S3_ENDPOINT"),
            .pathPrefix = pick(s3PathPrefix, "TARVO_S3_PATH_PREFIX"),
            .appcastPath = pick(s3AppcastPath, "TARVO_S3_APPCAST_PATH")};
}

std::optional<S3Configuration> S3DestinationOptions::makeConfiguration(const Environment& environment) const {
    const Resolved values = resolved(environment);
    // The bucket alone decides whether there is a destination: a region or URL left in the
    // environment without it is ignored, not reported.
    if (!values.bucket)
        return std::nullopt;
    // Collects the gaps before throwing, so one message names both when the region and the public
    // URL are missing.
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
    // One rule for these addresses on every road that takes them: an absolute http(s) URL.
    const std::optional<Url> publicBaseURL = webAddress(*values.publicUrl);
    if (!publicBaseURL)
        throw CLIError("invalid_argument", "--s3-public-url is not a valid URL: " + *values.publicUrl);
    // Leaving the endpoint out is fine and keeps it empty, but one that was given and does not
    // parse stops the run instead of being dropped.
    std::optional<Url> endpoint;
    if (values.endpoint) {
        endpoint = webAddress(*values.endpoint);
        if (!endpoint)
            throw CLIError("invalid_argument", "--s3-endpoint is not a valid URL: " + *values.endpoint);
    }
    // The dereferences rely on the checks above. A missing prefix is passed on as unset, while a
    // missing appcast path becomes "appcast.xml", without the prefix being added here.
    return S3Configuration{.bucket = *values.bucket,
                           .region = *values.region,
                           .endpoint = endpoint,
                           .pathPrefix = values.pathPrefix,
                           .publicBaseURL = *publicBaseURL,
                           .appcastPath = values.appcastPath.value_or("appcast.xml")};
}

} // namespace tarvo
