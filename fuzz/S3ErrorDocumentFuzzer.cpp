// Feeds arbitrary answers to the S3 error-document reader, which never throws: anything that is
// not an error document gives an empty code and message.

#include "TarvoCore/S3/S3ErrorDocument.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const tarvo::S3ErrorDocument document = tarvo::parseS3ErrorDocument(body);
    // A message without a code is possible; a code read from a body without "<Code>" is not.
    if (!document.code.empty() && body.find("Code") == std::string::npos)
        std::abort();
    return 0;
}
