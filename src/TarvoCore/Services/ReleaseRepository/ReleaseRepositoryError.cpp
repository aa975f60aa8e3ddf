/*
 * Builds each repository error with its kind and finished message; the version fields are filled
 * by releaseNotFound and stay 0 and empty for the other kinds.
 */
#include "TarvoCore/Services/ReleaseRepository/ReleaseRepositoryError.hpp"

namespace tarvo {

ReleaseRepositoryError ReleaseRepositoryError::releaseNotFound(std::int64_t version,
                                                               const std::string& shortVersionString) {
    ReleaseRepositoryError error(Kind::releaseNotFound, "Release not found: " + shortVersionString + " (" +
                                                            std::to_string(version) + ")");
    // The private constructor takes only kind and text, so these are set afterwards.
    error.version_ = version;
    error.shortVersionString_ = shortVersionString;
    return error;
}

ReleaseRepositoryError ReleaseRepositoryError::networkError(const std::exception& error) {
    // Only the cause's text is kept, not its type.
    return ReleaseRepositoryError(Kind::networkError, std::string("Network error: ") + error.what());
}

ReleaseRepositoryError ReleaseRepositoryError::parseError(const std::string& message) {
    return ReleaseRepositoryError(Kind::parseError, "Parse error: " + message);
}

} // namespace tarvo
