#include "Samples.hpp"

#include <fmt/format.h>

namespace tarvo::test {

Uuid uuid(int n) { return *Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)); }

Url url(const std::string &text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*Url::parse("https://invalid.example"));
}

std::chrono::system_clock::time_point date(std::int64_t unixSeconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

Release release(std::int64_t bundleVersion, std::optional<std::string> download) {
    Release r;
    r.id = uuid(100 + static_cast<int>((bundleVersion % 100000 + 100000) % 100000));
    r.title = "Release " + std::to_string(bundleVersion);
    r.bundleVersion = bundleVersion;
    r.bundleVersionString = "1." + std::to_string(bundleVersion);
    r.releaseNotes = "Notes";
    r.minimumSystemVersion = "15.0";
    r.fileSize = 1024;
    if (download)
        r.downloadURL = url(*download);
    r.isPublished = true;
    return r;
}

BundleInfo bundleInfo() {
    BundleInfo info;
    info.url = url("file:///tmp/Sample.app/");
    info.name = "Sample";
    info.identifier = "com.example.Sample";
    info.minimumSystemVersion = "15.0";
    info.version = 42;
    info.versionString = "1.2.3";
    return info;
}

S3Configuration s3Configuration(std::optional<std::string> prefix) {
    S3Configuration configuration;
    configuration.bucket = "bucket";
    configuration.region = "eu-west-1";
    configuration.pathPrefix = std::move(prefix);
    configuration.publicBaseURL = url("https://cdn.example.com/downloads");
    configuration.appcastPath = "appcast.xml";
    return configuration;
}

LocalApp localApp() {
    LocalApp app;
    app.bundleIdentifier = "com.example.Local";
    app.id = uuid(1);
    app.name = "App";
    app.storage = StorageConfiguration{s3Configuration()};
    return app;
}

ServerApp serverApp() {
    ServerApp app;
    app.id = uuid(2);
    app.name = "Hosted";
    app.bundleIdentifier = "com.example.Hosted";
    app.appcastURL = url("https://apps.example.com/v1/apps/com.example.Hosted/appcast.xml");
    return app;
}

Json without(Json object, const std::string &key) {
    object.erase(key);
    return object;
}

Json with(Json object, const std::string &key, Json value) {
    object[key] = std::move(value);
    return object;
}

} // namespace tarvo::test
