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
    /// The server (the endpoint, else the region's own endpoint), the bucket and the appcast's
    /// key, each in its canonical form: two configurations with the same text write one object,
    /// however their endpoint, prefix and path are spelled. Keys the appcast's lock.
    std::string appcastObject() const;
    /// The appcast's public link (the app's SUFeedURL) in its canonical form; the text as
    /// written when it is not an http(s) URL.
    std::string appcastLink() const;
    /// Whether both write one appcast object: same server, bucket and key.
    bool writesAppcastOf(const S3Configuration& other) const {
        return appcastObject() == other.appcastObject();
    }
    /// Whether both appcasts are served at one public link, from one object or two.
    bool sharesAppcastLinkWith(const S3Configuration& other) const {
        return appcastLink() == other.appcastLink();
    }
    /// Either of the two: the apps' users would be offered each other's builds.
    bool sharesAppcastWith(const S3Configuration& other) const {
        return writesAppcastOf(other) || sharesAppcastLinkWith(other);
    }

    /// Sets each member in which `after` differs from `before` to its value in `after`, and
    /// leaves the others as they are: an edit made on an older copy, applied to the stored one.
    void takeChanges(const S3Configuration& before, const S3Configuration& after);

    static S3Configuration mock();
    static S3Configuration fromJson(const Json& in);

    bool operator==(const S3Configuration&) const = default;
};

void to_json(Json& out, const S3Configuration& configuration);

} // namespace tarvo
