/*
 * Converts a storage access key to and from JSON; both members are required, and the target is
 * assigned only after both have been read.
 */
#include "Models/S3Credentials.hpp"

namespace tarvo {

void to_json(Json& out, const S3Credentials& credentials) {
    out = json::ObjectWriter()
              .set("accessKeyID", credentials.accessKeyID)
              .set("secretAccessKey", credentials.secretAccessKey)
              .take();
}

void from_json(const Json& in, S3Credentials& credentials) {
    json::ObjectReader reader(in);
    auto accessKeyID = reader.required<std::string>("accessKeyID");
    credentials = S3Credentials{std::move(accessKeyID), reader.required<SecretText>("secretAccessKey")};
}

} // namespace tarvo
