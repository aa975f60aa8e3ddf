/*
 * Each factory pairs a kind, which callers can branch on through kind(), with a complete sentence
 * that includes the detail passed in; the constructor is private, so code outside the class gets
 * its errors from these functions.
 */
#include "TarvoNotarization/CodesigningError.hpp"

namespace tarvo {

CodesigningError CodesigningError::appNotFound(const std::filesystem::path& app) {
    return {Kind::appNotFound, "Application not found at " + app.string()};
}

CodesigningError CodesigningError::discoveryFailed(const std::string& message) {
    return {Kind::discoveryFailed, "Failed to discover codesigning identities: " + message};
}

CodesigningError CodesigningError::signingFailed(const std::string& message) {
    return {Kind::signingFailed, "Codesigning failed: " + message};
}

CodesigningError CodesigningError::identityNotFound(const std::string& identity) {
    return {Kind::identityNotFound, "Codesigning identity not found: " + identity};
}

} // namespace tarvo
