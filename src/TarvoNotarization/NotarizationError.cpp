/*
 * Each factory fills three things: the kind, a sentence with a fixed prefix, and the bare detail
 * that message() returns, so a caller can show the tool's own words without the prefix.
 */
#include "TarvoNotarization/NotarizationError.hpp"

namespace tarvo {

// The path serves as the detail here.
NotarizationError NotarizationError::fileNotFound(const std::filesystem::path& file) {
    return {Kind::fileNotFound, "File not found at " + file.string(), file.string()};
}

NotarizationError NotarizationError::submissionFailed(const std::string& message) {
    return {Kind::submissionFailed, "Notarization submission failed: " + message, message};
}

NotarizationError NotarizationError::stapleFailed(const std::string& message) {
    return {Kind::stapleFailed, "Stapling notarization ticket failed: " + message, message};
}

NotarizationError NotarizationError::storeCredentialsFailed(const std::string& message) {
    return {Kind::storeCredentialsFailed, "Storing notarization credentials failed: " + message, message};
}

} // namespace tarvo
