#pragma once

#include "Models/LocalApp.hpp"
#include "Models/S3Configuration.hpp"
#include "Models/S3Credentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include <optional>
#include <string>
#include <variant>

namespace tarvo {

/// Where a release is published: the stored self-hosted app, an S3 destination given for this
/// run only, or the service's hosting.
struct ReleaseDestination {
    struct StoredS3 {
        LocalApp app;
    };
    struct EphemeralS3 {
        S3Configuration configuration;
    };
    struct Server {};

    std::variant<StoredS3, EphemeralS3, Server> value;

    /// A destination given for this run beats the stored app, which beats the service.
    static ReleaseDestination resolveDestination(const std::optional<LocalApp>& storedApp,
                                                 const std::optional<S3Configuration>& s3Configuration);

    /// The destination of the build with this bundle identifier, from the run's S3 options and
    /// TARVO_S3_* variables and the stored self-hosted apps. Only an incomplete or invalid S3
    /// destination fails (CLIError "invalid_argument"), and then nothing is chosen instead.
    static ReleaseDestination resolveReleaseDestination(const ReleaseRun& run,
                                                        const std::string& bundleIdentifier);
};

/// The S3 access key of a release: each half from its option, else its AWS_* variable; only
/// when both halves are found that way are they used, else the keychain's pair for the bundle
/// identifier is used whole. Without one, CLIError "app_not_configured". Prints nothing.
S3Credentials resolveS3Credentials(const ReleaseRun& run, const std::string& bundleIdentifier);

} // namespace tarvo
