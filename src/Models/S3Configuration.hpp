#pragma once

#include "Platform/JsonCoding.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// Where a self-hosted app's packages and appcast live, and the one rule for their object keys
/// and public links.
struct S3Configuration {
    std::string bucket;
    std::string region;
    /// A custom endpoint of an S3-compatible service; absent for the standard one.
    std::optional<Url> endpoint;
    /// Put in front of every object key; absent or empty for none.
    std::optional<std::string> pathPrefix;
    Url publicBaseURL;
    std::string appcastPath;

    /// The prefix, one "/" and the name; the name alone without a prefix. Nothing is trimmed.
    std::string s3Key(std::string_view fileName) const;
    /// publicBaseURL with the file's key appended as a path.
    Url downloadURL(std::string_view fileName) const;
    Url appcastURL() const;
    bool isValid() const { return !bucket.empty(); }
    /// Whether both appcasts are one object: the same bucket at the same endpoint and the same
    /// key. Region and public URL play no part, so two spellings of one link still count as one.
    bool sharesAppcastWith(const S3Configuration& other) const;

    static S3Configuration mock();
    static S3Configuration fromJson(const Json& in);

    bool operator==(const S3Configuration&) const = default;
};

void to_json(Json& out, const S3Configuration& configuration);

} // namespace tarvo
