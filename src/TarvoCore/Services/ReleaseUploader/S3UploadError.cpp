/*
 * Builds the exception for each kind of failed bucket request, joining a fixed prefix and the
 * given detail into the message while the bare detail stays available as the payload.
 */
#include "TarvoCore/Services/ReleaseUploader/S3UploadError.hpp"

namespace tarvo {

S3UploadError S3UploadError::uploadFailed(const std::string& description) {
    return S3UploadError(Kind::uploadFailed, "S3 upload failed: ", description);
}
S3UploadError S3UploadError::copyFailed(const std::string& description) {
    return S3UploadError(Kind::copyFailed, "S3 copy failed: ", description);
}
S3UploadError S3UploadError::downloadFailed(const std::string& description) {
    return S3UploadError(Kind::downloadFailed, "S3 download failed: ", description);
}
S3UploadError S3UploadError::deleteFailed(const std::string& description) {
    return S3UploadError(Kind::deleteFailed, "S3 delete failed: ", description);
}
// A missing /tmp/a.zip reads "File not found: /tmp/a.zip", with the path alone as payload.
S3UploadError S3UploadError::fileNotFound(const std::filesystem::path& file) {
    return S3UploadError(Kind::fileNotFound, "File not found: ", file.string());
}

} // namespace tarvo
