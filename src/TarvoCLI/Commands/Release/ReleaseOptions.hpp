#pragma once

#include "TarvoCLI/Commands/Release/S3DestinationOptions.hpp"
#include "TarvoCLI/Models/BuildNumber.hpp"
#include "TarvoCLI/Output/OutputFormat.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace tarvo {

/// Every value of `tarvo release`, as the parser left it. Absent means not given.
struct ReleaseOptions {
    std::optional<std::string> path;
    std::optional<std::string> scheme;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> channel;
    bool beta = false;
    bool phasedRollout = false;
    bool critical = false;
    bool draft = false;
    std::optional<std::string> codesignIdentity;
    std::optional<std::string> keychainProfile;
    bool noDmg = false;
    /// --watermark (true) or --no-watermark (false), the last one given; absent for neither.
    std::optional<bool> watermark;
    std::optional<std::string> dmgBackground;
    bool skipNotarization = false;
    std::optional<std::string> output;
    std::optional<std::string> s3AccessKeyId;
    std::optional<std::string> s3SecretAccessKey;
    S3DestinationOptions s3Destination;
    OutputFormat format = OutputFormat::text;
    std::optional<std::string> sparklePrivateKey;
    std::optional<std::string> ascApiKeyId;
    std::optional<std::string> ascApiIssuer;
    std::optional<std::string> ascApiKey;
    std::optional<std::string> provisioningProfile;
    std::optional<BuildNumber> buildNumber;
    std::optional<std::string> marketingVersion;
    std::optional<std::string> bundleId;
    bool nonInteractive = false;

    /// The command's abstract, and its examples and description for the help.
    static const char* abstract();
    static std::string discussion();

    /// Declares every option on `app`, bound to this record, in declaration order.
    void configure(CLI::App& app);
    /// Settles what only the whole command line tells (the last of the watermark flags).
    void finishParsing(const CLI::App& app);

    /// Each text value with the name of its option ("path" for the argument), secrets included,
    /// for checks that look at all of them.
    std::vector<std::pair<std::string, const std::optional<std::string>*>> textValues() const;

private:
    CLI::Option* watermarkFlag_ = nullptr;
    CLI::Option* noWatermarkFlag_ = nullptr;
    bool watermarkGiven_ = false;
    bool noWatermarkGiven_ = false;
};

} // namespace tarvo
