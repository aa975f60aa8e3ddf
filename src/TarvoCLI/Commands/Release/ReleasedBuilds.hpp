#pragma once

#include "Models/LocalApp.hpp"
#include "Models/Release.hpp"
#include "Models/S3Configuration.hpp"
#include "Models/S3Credentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class APIClient;

/// The releases already published for a bundle identifier where this run would publish: the
/// appcast at the S3 destination of the options or TARVO_S3_* variables, else of the self-hosted
/// app stored for it, else the service. Returned as the repository lists them.
namespace ReleasedBuilds {

/// Decides the destination and lists its releases. Throws CLIError "invalid_argument" for an
/// incomplete S3 destination, "app_not_configured" without S3 credentials or when the service
/// has no app with that bundle identifier, and the storage's, appcast's and service's errors.
std::vector<Release> fetchReleasedBuilds(const ReleaseRun& run, const std::string& bundleIdentifier);

/// The S3 destination that the options or, option by option, the TARVO_S3_* variables give;
/// nothing without a bucket. Throws CLIError "invalid_argument" when it is incomplete or a URL
/// does not parse.
std::optional<S3Configuration> s3Destination(const ReleaseRun& run);

/// The access key pair from the options, else AWS_ACCESS_KEY_ID / AWS_SECRET_ACCESS_KEY, half
/// by half; else the app's keychain item whole. Throws CLIError "app_not_configured".
S3Credentials s3Credentials(const ReleaseRun& run, const std::string& bundleIdentifier);

/// The releases in the appcast of `app`'s storage.
std::vector<Release> fromAppcast(const LocalApp& app, const S3Credentials& credentials);

/// The releases of the service's app with exactly this bundle identifier. Throws CLIError
/// "app_not_configured" when the signed-in user has none.
std::vector<Release> fromService(const std::shared_ptr<APIClient>& apiClient,
                                 const std::string& bundleIdentifier);

} // namespace ReleasedBuilds

} // namespace tarvo
