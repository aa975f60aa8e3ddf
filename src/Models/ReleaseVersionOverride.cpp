/*
 * Forces a build number or marketing version on an archive run and afterwards checks that the
 * archived app carries it. buildSettings() supplies the values beforehand; verify() compares them
 * with the result.
 */
#include "Models/ReleaseVersionOverride.hpp"

namespace tarvo {

ReleaseVersionOverrideError::ReleaseVersionOverrideError(std::optional<Mismatch> buildNumber,
                                                         std::optional<Mismatch> marketingVersion)
    : Error("The archived application does not carry the requested version."),
      buildNumber_(std::move(buildNumber)), marketingVersion_(std::move(marketingVersion)) {}

std::map<std::string, std::string> ReleaseVersionOverride::buildSettings() const {
    std::map<std::string, std::string> settings;
    // A value not requested adds no entry, so an empty override gives an empty map.
    if (buildNumber)
        settings["CURRENT_PROJECT_VERSION"] = std::to_string(*buildNumber);
    if (marketingVersion)
        settings["MARKETING_VERSION"] = *marketingVersion;
    return settings;
}

void ReleaseVersionOverride::verify(const BundleInfo& info) const {
    std::optional<ReleaseVersionOverrideError::Mismatch> build;
    // Build numbers compare as integers and become text only for the error: 57 requested and 56
    // found gives {"57", "56"}.
    if (buildNumber && *buildNumber != info.version)
        build =
            ReleaseVersionOverrideError::Mismatch{std::to_string(*buildNumber), std::to_string(info.version)};
    std::optional<ReleaseVersionOverrideError::Mismatch> marketing;
    // Marketing versions must match exactly, so "1.2" and "1.2.0" differ.
    if (marketingVersion && *marketingVersion != info.versionString)
        marketing = ReleaseVersionOverrideError::Mismatch{*marketingVersion, info.versionString};
    // Thrown after both comparisons, so one error can report both.
    if (build || marketing)
        throw ReleaseVersionOverrideError(std::move(build), std::move(marketing));
}

} // namespace tarvo
