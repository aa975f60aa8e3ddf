/*
 * Builds each release failure with its kind, its message and, where the message speaks of one, the
 * bundle identifier or version as a separate value; for the other kinds those values stay empty or
 * 0.
 */
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"

namespace tarvo {

ReleaseError ReleaseError::missingSigningKey(const std::string& bundleIdentifier) {
    ReleaseError error(Kind::missingSigningKey, "No EdDSA signing key found for " + bundleIdentifier +
                                                    ". Configure one in `Sparkle` settings.");
    error.bundleIdentifier_ = bundleIdentifier;
    return error;
}

ReleaseError ReleaseError::duplicateVersion(std::int64_t bundleVersion) {
    ReleaseError error(Kind::duplicateVersion,
                       "A release with bundle version " + std::to_string(bundleVersion) +
                           " already exists. Increment your bundle version before releasing.");
    error.bundleVersion_ = bundleVersion;
    return error;
}

ReleaseError ReleaseError::duplicateVersion(std::int64_t bundleVersion, const std::string& remedy) {
    // The text comes from the one-argument overload, so both wordings stay alike. That error is a
    // temporary, so the version has to be set again on this one.
    ReleaseError error(Kind::duplicateVersion,
                       std::string(duplicateVersion(bundleVersion).what()) + " " + remedy);
    error.bundleVersion_ = bundleVersion;
    return error;
}

ReleaseError ReleaseError::inProgress() {
    return ReleaseError(Kind::inProgress, "Another release is already in progress.");
}

} // namespace tarvo
