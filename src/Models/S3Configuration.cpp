#include "Models/S3Configuration.hpp"

#include "Platform/CanonicalAddress.hpp"

#include <algorithm>

namespace tarvo {

std::string S3Configuration::s3Key(std::string_view fileName) const {
    if (pathPrefix && !pathPrefix->empty())
        return *pathPrefix + "/" + std::string(fileName);
    return std::string(fileName);
}

Url S3Configuration::downloadURL(std::string_view fileName) const {
    const std::string key = s3Key(fileName);
    const std::size_t leading = std::min(key.find_first_not_of('/'), key.size());
    const Url joined = publicBaseURL.appendingPathComponent(std::string_view(key).substr(leading));
    if (leading == 0)
        return joined;
    // The link names the object's exact key: the "/"s that the key begins with, which the join
    // leaves out, follow its own "/" (the last character before any query or fragment).
    const std::string base = publicBaseURL.appendingPathComponent("").text();
    std::string text = joined.text();
    text.insert(std::min(base.find_first_of("?#"), base.size()), leading, '/');
    return Url::constant(text);
}

Url S3Configuration::appcastURL() const { return downloadURL(appcastPath); }

std::string S3Configuration::appcastObject() const {
    // Without an endpoint requests go to the region's own: naming it is the same server.
    const std::string server = endpoint ? endpoint->text() : "https://s3." + region + ".amazonaws.com";
    const std::string key = canonicalObjectKey(s3Key(appcastPath));
    if (auto canonical = canonicalHttpUrl(server)) {
        // A base path written with or without its closing "/" is the same. The bucket and the key
        // follow it as a request names them: the whole path decides the object, so a bucket
        // written into the host (whose path then starts with the key) is found too.
        if (canonical->path.back() == '/')
            canonical->path.pop_back();
        canonical->path += "/" + bucket + "/" + key;
        return canonical->identity();
    }
    return server + "\n" + bucket + "\n" + key;
}

std::string S3Configuration::appcastLink() const {
    const std::string text = appcastURL().text();
    if (auto canonical = canonicalHttpUrl(text))
        return canonical->identity();
    return text;
}

void S3Configuration::takeChanges(const S3Configuration& before, const S3Configuration& after) {
    auto take = [](auto& member, const auto& old, const auto& changed) {
        if (!(old == changed))
            member = changed;
    };
    take(bucket, before.bucket, after.bucket);
    take(region, before.region, after.region);
    take(endpoint, before.endpoint, after.endpoint);
    take(pathPrefix, before.pathPrefix, after.pathPrefix);
    take(publicBaseURL, before.publicBaseURL, after.publicBaseURL);
    take(appcastPath, before.appcastPath, after.appcastPath);
}

S3Configuration S3Configuration::mock() {
    return S3Configuration{.bucket = "sample-releases",
                           .region = "us-east-1",
                           .endpoint = std::nullopt,
                           .pathPrefix = "sample-app",
                           .publicBaseURL = Url::constant("https://downloads.tarvo.example"),
                           .appcastPath = "appcast.xml"};
}

void to_json(Json& out, const S3Configuration& configuration) {
    out = json::ObjectWriter()
              .set("bucket", configuration.bucket)
              .set("region", configuration.region)
              .setIfPresent("endpoint", configuration.endpoint)
              .setIfPresent("pathPrefix", configuration.pathPrefix)
              .set("publicBaseURL", configuration.publicBaseURL)
              .set("appcastPath", configuration.appcastPath)
              .take();
}

S3Configuration S3Configuration::fromJson(const Json& in) {
    json::ObjectReader reader(in);
    return S3Configuration{.bucket = reader.required<std::string>("bucket"),
                           .region = reader.required<std::string>("region"),
                           .endpoint = reader.optional<Url>("endpoint"),
                           .pathPrefix = reader.optional<std::string>("pathPrefix"),
                           .publicBaseURL = reader.required<Url>("publicBaseURL"),
                           .appcastPath = reader.required<std::string>("appcastPath")};
}

} // namespace tarvo
