#pragma once

#include "Models/BundleInfo.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarvo {

/// The archived application did not take the requested build number or marketing version.
/// It carries no text of its own: the command that raises it words the message.
class ReleaseVersionOverrideError : public Error {
public:
    struct Mismatch {
        std::string requested;
        std::string actual;
        bool operator==(const Mismatch&) const = default;
    };

    ReleaseVersionOverrideError(std::optional<Mismatch> buildNumber,
                                std::optional<Mismatch> marketingVersion);

    const std::optional<Mismatch>& buildNumber() const { return buildNumber_; }
    const std::optional<Mismatch>& marketingVersion() const { return marketingVersion_; }

    friend bool operator==(const ReleaseVersionOverrideError& a, const ReleaseVersionOverrideError& b) {
        return a.buildNumber_ == b.buildNumber_ && a.marketingVersion_ == b.marketingVersion_;
    }

private:
    std::optional<Mismatch> buildNumber_;
    std::optional<Mismatch> marketingVersion_;
};

/// The build number and marketing version forced on an archive run. Never encoded.
struct ReleaseVersionOverride {
    std::optional<std::int64_t> buildNumber;
    std::optional<std::string> marketingVersion;

    bool isEmpty() const { return !buildNumber && !marketingVersion; }
    /// "CURRENT_PROJECT_VERSION" and "MARKETING_VERSION" for the values present.
    std::map<std::string, std::string> buildSettings() const;
    /// Throws ReleaseVersionOverrideError carrying every mismatch (the values compared as text).
    void verify(const BundleInfo& info) const;

    bool operator==(const ReleaseVersionOverride&) const = default;
};

} // namespace tarvo
