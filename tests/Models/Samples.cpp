/*
 * Supplies the sample values and JSON helpers the model tests share. The builders give fixed
 * results for the same arguments, so two separate calls compare equal, and the larger samples are
 * put together from uuid() and url(). The JSON helpers return a changed copy, which lets a test
 * derive many broken variants from one encoded value.
 */
#include "Samples.hpp"

#include <fmt/format.h>

namespace tarvo::test {

// Pads n to the 12 digits of the last group, so 5 ends in 000000000005. n must not be negative: a
// sign would spoil the text, and the parse result is dereferenced unchecked.
Uuid uuid(int n) { return *Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012d}", n)); }

Url url(const std::string& text) {
    auto parsed = Url::parse(text);
    // Records a failure but does not end the test, so a placeholder is needed for the return
    // value.
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Url::constant("https://invalid.example"));
}

std::chrono::system_clock::time_point date(std::int64_t unixSeconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

Release release(std::int64_t bundleVersion, std::optional<std::string> download) {
    Release r;
    // A remainder keeps the sign in C++, so the second step lifts it: -5 becomes 99995 and the id
    // 100095, while 5 gives 105. Build numbers 100,000 apart share an id.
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
    return BundleInfo{.url = url("file:///tmp/Sample.app/"),
                      .name = "Sample",
                      .identifier = "com.example.Sample",
                      .minimumSystemVersion = "15.0",
                      .version = 42,
                      .versionString = "1.2.3"};
}

S3Configuration s3Configuration(std::optional<std::string> prefix) {
    return S3Configuration{.bucket = "bucket",
                           .region = "eu-west-1",
                           .endpoint = std::nullopt,
                           .pathPrefix = std::move(prefix),
                           .publicBaseURL = url("https://cdn.example.com/downloads"),
                           .appcastPath = "appcast.xml"};
}

LocalApp localApp() {
    return LocalApp{.bundleIdentifier = "com.example.Local",
                    .id = uuid(1),
                    .name = "App",
                    .storage = StorageConfiguration{s3Configuration()}};
}

ServerApp serverApp() {
    return ServerApp{.id = uuid(2),
                     .name = "Hosted",
                     .bundleIdentifier = "com.example.Hosted",
                     .appcastURL = url("https://apps.example.com/v1/apps/com.example.Hosted/appcast.xml")};
}

Json without(Json object, const std::string& key) {
    object.erase(key);
    return object;
}

Json with(Json object, const std::string& key, Json value) {
    // Adds the key or replaces its value; passing nullptr stores a null, which differs from
    // removing the key.
    object[key] = std::move(value);
    return object;
}

} // namespace tarvo::test
