#include "Models/StorageConfiguration.hpp"

namespace tarvo {

void to_json(Json &out, const StorageConfiguration &storage) {
    out = json::taggedCaseWithValue("s3", json::encode(storage.s3));
}

void from_json(const Json &in, StorageConfiguration &storage) {
    const auto name = json::caseName(in, {"s3"});
    storage.s3 = json::casePayload(in, name).required<S3Configuration>("_0");
}

} // namespace tarvo
