#include "Models/S3Configuration.hpp"

namespace tarvo {

std::string S3Configuration::s3Key(std::string_view fileName) const {
    if (pathPrefix && !pathPrefix->empty())
        return *pathPrefix + "/" + std::string(fileName);
    return std::string(fileName);
}

Url S3Configuration::downloadURL(std::string_view fileName) const {
    return publicBaseURL.appendingPathComponent(s3Key(fileName));
}

Url S3Configuration::appcastURL() const { return downloadURL(appcastPath); }

bool S3Configuration::sharesAppcastWith(const S3Configuration& other) const {
    // An endpoint written with or without its closing "/" is the same server.
    auto server = [](const S3Configuration& configuration) {
        std::string text = configuration.endpoint ? configuration.endpoint->text() : std::string();
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        return text;
    };
    return bucket == other.bucket && server(*this) == server(other) &&
           s3Key(appcastPath) == other.s3Key(other.appcastPath);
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
