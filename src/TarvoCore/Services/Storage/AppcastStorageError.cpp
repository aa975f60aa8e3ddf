/*
 * Builds the storage errors, pairing each Kind with its text prefix so that callers can branch on
 * kind() without parsing the message.
 */
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

namespace tarvo {

// The constructor is private, so a kind and its prefix cannot be mismatched from outside: "disk
// full" becomes "Copy failed: disk full".
AppcastStorageError AppcastStorageError::copyFailed(const std::string& message) {
    return AppcastStorageError(Kind::copyFailed, "Copy failed: " + message);
}

AppcastStorageError AppcastStorageError::deleteFailed(const std::string& message) {
    return AppcastStorageError(Kind::deleteFailed, "Delete failed: " + message);
}

AppcastStorageError AppcastStorageError::directoryCreationFailed(const std::string& message) {
    return AppcastStorageError(Kind::directoryCreationFailed, "Failed to create directory: " + message);
}

AppcastStorageError AppcastStorageError::downloadFailed(const std::string& message) {
    return AppcastStorageError(Kind::downloadFailed, "Download failed: " + message);
}

// Takes the whole URL but shows only its path, leaving the host and any query out of the message.
AppcastStorageError AppcastStorageError::fileNotFound(const Url& url) {
    return AppcastStorageError(Kind::fileNotFound, "File not found: " + url.path());
}

AppcastStorageError AppcastStorageError::uploadFailed(const std::string& message) {
    return AppcastStorageError(Kind::uploadFailed, "Upload failed: " + message);
}

} // namespace tarvo
