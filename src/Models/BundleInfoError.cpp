/*
 * Pairs each reason for refusing a bundle with its user-facing message. The public constructor
 * suits kinds whose message is fixed, while the two factories serve the kinds whose message
 * includes a detail from the caller.
 */
#include "Models/BundleInfoError.hpp"

namespace tarvo {

namespace {
// The second argument is inserted in two messages: as the version text for invalidVersion and as
// the reason for unreadableInfoDictionary. The other kinds ignore it.
std::string text(BundleInfoError::Kind kind, const std::string& version) {
    switch (kind) {
    case BundleInfoError::Kind::invalidVersion:
        return "CFBundleVersion is \"" + version +
               "\", but Tarvo currently requires an integer build number. Set CURRENT_PROJECT_VERSION to an "
               "integer (e.g. 42) and keep your marketing version (e.g. 1.2.3) in "
               "CFBundleShortVersionString.";
    case BundleInfoError::Kind::noInfoDictionary:
        return "Bundle does not contain an Info.plist";
    case BundleInfoError::Kind::unreadableInfoDictionary:
        return "The bundle's Info.plist cannot be read: " + version;
    case BundleInfoError::Kind::noName:
        return "Missing CFBundleName in Info.plist";
    case BundleInfoError::Kind::noIdentifer:
        return "Missing CFBundleIdentifier in Info.plist";
    case BundleInfoError::Kind::noVersion:
        return "Missing CFBundleVersion in Info.plist";
    case BundleInfoError::Kind::noVersionString:
        return "Missing CFBundleShortVersionString in Info.plist";
    // Leaves the switch for the return below, which gives the function a result on every path.
    case BundleInfoError::Kind::noMinimumSystemVersion:
        break;
    }
    return "Missing LSMinimumSystemVersion in Info.plist";
}
} // namespace

BundleInfoError::BundleInfoError(Kind kind, std::string text, std::string version)
    : Error(std::move(text)), kind_(kind), version_(std::move(version)) {}

BundleInfoError::BundleInfoError(Kind kind) : BundleInfoError(kind, text(kind, {}), {}) {}

BundleInfoError BundleInfoError::invalidVersion(std::string version) {
    // The message is built first, because the version is moved away in the next statement.
    auto message = text(Kind::invalidVersion, version);
    return BundleInfoError(Kind::invalidVersion, std::move(message), std::move(version));
}

BundleInfoError BundleInfoError::unreadableInfoDictionary(const std::string& reason) {
    // The reason goes into the message alone, so version() stays empty for this kind.
    return BundleInfoError(Kind::unreadableInfoDictionary, text(Kind::unreadableInfoDictionary, reason), {});
}

} // namespace tarvo
