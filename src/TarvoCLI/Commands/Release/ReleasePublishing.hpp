#pragma once

#include "Models/LocalApp.hpp"
#include "Models/S3Credentials.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

namespace tarvo {

/// The two publishing roads of a release: the user's own S3 storage and the service.
namespace ReleasePublishing {

/// Chooses the destination and publishes there.
void publish(const ReleaseRun& run);

/// Preflight, preparation and upload of the package with its appcast into the app's bucket;
/// prints the outcome. The temporary package is removed only after a successful upload.
void executeS3ReleaseWithProgress(const ReleaseRun& run, const LocalApp& localApp,
                                  const S3Credentials& credentials);

/// Finds the build's app among the user's apps on the service, then preflight, preparation and
/// upload to it; prints the outcome.
void executeServerRelease(const ReleaseRun& run);

} // namespace ReleasePublishing

} // namespace tarvo
