#pragma once

#include "Models/S3Configuration.hpp"

namespace tarvo {

/// The storage of a self-hosted app. Its one kind is S3-compatible storage.
struct StorageConfiguration {
    S3Configuration s3;

    Url appcastURL() const { return s3.appcastURL(); }
    Url downloadURL(std::string_view fileName) const { return s3.downloadURL(fileName); }
    const Url& publicBaseURL() const { return s3.publicBaseURL; }
    bool isValid() const { return s3.isValid(); }

    static StorageConfiguration mock() { return StorageConfiguration{S3Configuration::mock()}; }
    /// Exactly one case key ("s3") must be present.
    static StorageConfiguration fromJson(const Json& in);

    bool operator==(const StorageConfiguration&) const = default;
};

/// {"s3": {"_0": S3Configuration}}.
void to_json(Json& out, const StorageConfiguration& storage);

} // namespace tarvo
