#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// A failure the object storage reported, or a request that got no answer. what() is the
/// description shown to users inside the uploader's own texts; it never carries a secret.
class S3Error : public Error {
public:
    /// `code` is S3's error code ("NoSuchKey", "SignatureDoesNotMatch", ...), or "NotFound" and
    /// the like for answers without a body; empty when no answer arrived. `status` is 0 then.
    S3Error(std::string code, std::string message, int status);

    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }
    int status() const { return status_; }

private:
    std::string code_;
    std::string message_;
    int status_;
};

} // namespace tarvo
