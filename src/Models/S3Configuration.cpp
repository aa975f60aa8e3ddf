#include "Models/S3Configuration.hpp"

namespace tarvo {

std::string S3Configuration::s3Key(std::string_view fileName) const {
    if (pathPrefix && !pathPrefix->empty())
        return *pathPrefix + "/" + std::string(fileName);
    return std::string(fileName);
}

Url S3Configuration::downloadURL(std::string_view fileName) const {
    return publicBaseURL.appendingPath(s3Key(fileName));
}

Url S3Configuration::appcastURL() const { return downloadURL(appcastPath); }

S3Configuration S3Configuration::mock() {
    S3Configuration configuration;
    configuration.bucket = "sample-releases";
    configuration.region = "us-east-1";
    configuration.pathPrefix = "sample-app";
    configuration.publicBaseURL = *Url::parse("https://downloads.tarvo.example");
    configuration.appcastPath = "appcast.xml";
    return configuration;
}

void to_json(Json &out, const S3Configuration &configuration) {
    out = json::ObjectWriter()
              .set("bucket", configuration.bucket)
              .set("region", configuration.region)
              .setIfPresent("endpoint", configuration.endpoint)
              .setIfPresent("pathPrefix", configuration.pathPrefix)
              .set("publicBaseURL", configuration.publicBaseURL)
              .set("appcastPath", configuration.appcastPath)
              .take();
}

void from_json(const Json &in, S3Configuration &configuration) {
    json::ObjectReader reader(in);
    S3Configuration decoded;
    decoded.bucket = reader.required<std::string>("bucket");
    decoded.region = reader.required<std::string>("region");
    decoded.endpoint = reader.optional<Url>("endpoint");
    decoded.pathPrefix = reader.optional<std::string>("pathPrefix");
    decoded.publicBaseURL = reader.required<Url>("publicBaseURL");
    decoded.appcastPath = reader.required<std::string>("appcastPath");
    configuration = std::move(decoded);
}

} // namespace tarvo
