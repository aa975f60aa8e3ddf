#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <string>

namespace tarvo {

/// The release pipeline's own failures.
class ReleaseError : public Error {
public:
    enum class Kind { missingSigningKey, duplicateVersion, inProgress };

    static ReleaseError missingSigningKey(const std::string& bundleIdentifier);
    static ReleaseError duplicateVersion(std::int64_t bundleVersion);
    /// duplicateVersion with `remedy` after its text: how to clear the build's records that
    /// hold no package.
    static ReleaseError duplicateVersion(std::int64_t bundleVersion, const std::string& remedy);
    static ReleaseError inProgress();

    Kind kind() const { return kind_; }
    /// The bundle identifier of missingSigningKey.
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    /// The bundle version of duplicateVersion.
    std::int64_t bundleVersion() const { return bundleVersion_; }

private:
    ReleaseError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
    std::string bundleIdentifier_;
    std::int64_t bundleVersion_ = 0;
};

} // namespace tarvo
