#pragma once

#include "Platform/Error.hpp"

#include <filesystem>
#include <string>

namespace tarvo {

/// A failed request to the bucket. The payload text is the storage client's own description.
class S3UploadError : public Error {
public:
    enum class Kind { uploadFailed, copyFailed, downloadFailed, deleteFailed, fileNotFound };

    static S3UploadError uploadFailed(const std::string& description);
    static S3UploadError copyFailed(const std::string& description);
    static S3UploadError downloadFailed(const std::string& description);
    static S3UploadError deleteFailed(const std::string& description);
    static S3UploadError fileNotFound(const std::filesystem::path& file);

    Kind kind() const { return kind_; }
    /// The client's description, or the missing file's path.
    const std::string& payload() const { return payload_; }

private:
    S3UploadError(Kind kind, const std::string& prefix, std::string payload)
        : Error(prefix + payload), kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

} // namespace tarvo
