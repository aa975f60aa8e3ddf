/*
 * Wraps the S3 settings in a one-case tagged object when writing and, when reading, unwraps the
 * payload under "_0".
 */
#include "Models/StorageConfiguration.hpp"

namespace tarvo {

void to_json(Json& out, const StorageConfiguration& storage) {
    out = json::taggedCaseWithValue("s3", json::encode(storage.s3));
}

StorageConfiguration StorageConfiguration::fromJson(const Json& in) {
    const auto name = json::caseName(in, {"s3"});
    return StorageConfiguration{json::casePayload(in, name).required<S3Configuration>("_0")};
}

} // namespace tarvo
