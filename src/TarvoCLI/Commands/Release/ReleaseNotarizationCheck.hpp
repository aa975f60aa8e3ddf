#pragma once

#include "Models/NotarizationPolicy.hpp"
#include "Models/PackageFormat.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

namespace tarvo {

/// A package that would go out unnotarized is refused in JSON mode and asked about in text mode,
/// unless --skip-notarization says it is meant.
namespace ReleaseNotarizationCheck {

/// True to go on; false when the user answered no (the run then ends with status 0). Throws
/// CLIError "notarization_not_configured" in JSON mode and the confirmation's CLIError when
/// nobody can be asked.
bool confirmUnnotarizedRelease(const ReleaseRun& run, const PackageFormat& format,
                               const NotarizationPolicy& policy);

} // namespace ReleaseNotarizationCheck

} // namespace tarvo
