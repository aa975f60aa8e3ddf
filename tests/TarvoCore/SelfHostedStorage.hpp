#pragma once

// A self-hosted app's storage in a real S3-compatible server, for the uploader and repository
// tests: the storage under the "releases" prefix, the app, and a look at the stored objects.

#include "Models/App.hpp"
#include "Models/BundleInfo.hpp"
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include "support/S3Server.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace tarvo::test {

/// The demo app's storage settings at `endpoint`: the "releases" prefix of the test bucket.
inline S3Configuration demoConfiguration(const std::string& endpoint) {
    return S3Configuration{.bucket = "test-bucket",
                           .region = S3Server::region,
                           .endpoint = Url::parse(endpoint),
                           .pathPrefix = "releases",
                           .publicBaseURL = Url::constant("https://downloads.example.com/demo"),
                           .appcastPath = "appcast.xml"};
}

inline S3Credentials demoCredentials() {
    return {S3Server::accessKeyId, SecretText(S3Server::secretAccessKey)};
}

/// The self-hosted demo app over that storage.
inline App demoApp(const S3Configuration& configuration) {
    return App(LocalApp{.bundleIdentifier = "com.example.Demo",
                        .id = Uuid::random(),
                        .name = "Demo",
                        .storage = StorageConfiguration{configuration}});
}

/// The demo bundle of that build, as packaged from `folder`.
inline BundleInfo demoBundle(const std::filesystem::path& folder, std::int64_t version,
                             const std::string& versionString, const std::string& name = "Demo") {
    return BundleInfo{.url = Url::fromFilePath((folder / "Demo.app").string(), true),
                      .name = name,
                      .identifier = "com.example.Demo",
                      .minimumSystemVersion = "13.0",
                      .version = version,
                      .versionString = versionString};
}

struct SelfHostedStorage {
    SelfHostedStorage() = default;
    /// On `peer`, honouring conditional writes.
    explicit SelfHostedStorage(S3Server::Peer peer) : server(peer) {}

    S3Server server;
    S3Configuration configuration = demoConfiguration(server.endpoint());
    std::shared_ptr<S3AppcastStorage> storage =
        std::make_shared<S3AppcastStorage>(configuration, demoCredentials());
    App app = demoApp(configuration);

    /// The stored object's bytes, or nothing.
    std::optional<std::string> object(const std::string& key) const { return server.object(key); }
};

/// Passes every call to the real storage, except those a test makes fail.
class FailingStorage : public AppcastStorageProvider {
public:
    explicit FailingStorage(std::shared_ptr<AppcastStorageProvider> inner) : inner_(std::move(inner)) {}

    bool failAppcastUpload = false;
    /// Each write of the feed is taken and at once written over with the feed as it was, as a
    /// writer that keeps to no lock or condition would.
    bool loseAppcastUploads = false;
    bool failDelete = false;
    bool failCopy = false;

    std::optional<std::string> downloadAppcast() override { return inner_->downloadAppcast(); }
    void uploadAppcast(const std::string& data) override {
        if (failAppcastUpload)
            throw Error("S3 upload failed: refused");
        if (!loseAppcastUploads)
            inner_->uploadAppcast(data);
    }
    Url uploadBinary(const std::filesystem::path& file, const std::string& name,
                     const std::string& type) override {
        return inner_->uploadBinary(file, name, type);
    }
    Url binaryURL(const std::string& name) const override { return inner_->binaryURL(name); }
    bool binaryExists(const std::string& name) override { return inner_->binaryExists(name); }
    void copyToLatest(const std::string& source, const std::string& destination) override {
        if (failCopy)
            throw Error("S3 copy failed: refused");
        inner_->copyToLatest(source, destination);
    }
    void deleteBinary(const std::string& key) override {
        if (failDelete)
            throw Error("S3 delete failed: refused");
        inner_->deleteBinary(key);
    }
    std::optional<std::string> keyVersion(const std::string& key) override { return inner_->keyVersion(key); }
    Deletion deleteBinaryIfUnchanged(const std::string& key, const std::string& version) override {
        if (failDelete)
            throw Error("S3 delete failed: refused");
        return inner_->deleteBinaryIfUnchanged(key, version);
    }
    std::optional<std::string> binaryVersion(const std::string& name) override {
        return inner_->binaryVersion(name);
    }
    void verify() override { inner_->verify(); }

private:
    std::shared_ptr<AppcastStorageProvider> inner_;
};

} // namespace tarvo::test
