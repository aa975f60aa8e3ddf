#pragma once

#include "TarvoCore/Services/ReleaseUploader/S3Uploader.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageProvider.hpp"

#include <mutex>

namespace tarvo {

/// A self-hosted app's appcast and packages in the user's bucket, through one S3Uploader.
class S3AppcastStorage final : public AppcastStorageProvider {
public:
    S3AppcastStorage(S3Configuration configuration, const S3Credentials& credentials,
                     std::shared_ptr<HttpClient> transport = nullptr, S3Client::Options clientOptions = {});

    std::optional<std::string> downloadAppcast() override;
    void uploadAppcast(const std::string& data) override;
    Url uploadBinary(const std::filesystem::path& fileURL, const std::string& filename,
                     const std::string& contentType) override;
    Url binaryURL(const std::string& filename) const override;
    bool binaryExists(const std::string& filename) override;
    std::optional<std::string> binaryVersion(const std::string& filename) override;
    std::optional<StoredBinary> uploadBinaryIfUnchanged(const std::filesystem::path& fileURL,
                                                        const std::string& filename,
                                                        const std::string& contentType,
                                                        const std::optional<std::string>& expected) override;
    void copyToLatest(const std::string& sourceFilename, const std::string& destinationFilename) override;
    void deleteBinary(const std::string& key) override;
    std::optional<std::string> keyVersion(const std::string& key) override;
    Deletion deleteBinaryIfUnchanged(const std::string& key, const std::string& version) override;
    void verify() override;
    /// Refuses a feed larger than a read takes, naming the feed and the limit.
    void refuseFeedOfSize(std::uint64_t bytes) const override;
    std::optional<std::string> copyCommand(const std::string& sourceFilename,
                                           const std::string& destinationFilename) const override;

protected:
    AppcastCopy downloadAppcastCopy() override;
    bool uploadAppcastIfUnchanged(const std::string& data, const AppcastCopy& read) override;
    /// Keyed by the appcast object's canonical server, bucket and key.
    std::optional<std::filesystem::path> appcastLockFile() const override;

private:
    /// The feed as last read, with its ETag (nothing: there was none), so that the read for a
    /// write sends it again only when it changed.
    std::optional<S3Client::VersionedObject> lastRead() const;
    void remember(const std::optional<S3Client::VersionedObject>& read);

    S3Configuration configuration_;
    S3Uploader uploader_;
    mutable std::mutex lastReadMutex_;
    std::optional<S3Client::VersionedObject> lastRead_;
};

/// The command that copies the stored package `sourceFilename` to `destinationFilename` in
/// `bucket`, with the AWS command-line tool.
std::string s3CopyCommand(const S3Configuration& bucket, const std::string& sourceFilename,
                          const std::string& destinationFilename);

} // namespace tarvo
