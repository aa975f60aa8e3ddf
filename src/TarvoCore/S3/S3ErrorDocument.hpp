#pragma once

#include <string>

namespace tarvo {

/// The code and message of an S3 error answer ("<Error><Code>...</Code><Message>...</Message>").
/// Both are empty when the body is not such a document.
struct S3ErrorDocument {
    std::string code;
    std::string message;
};

S3ErrorDocument parseS3ErrorDocument(const std::string& body);

} // namespace tarvo
