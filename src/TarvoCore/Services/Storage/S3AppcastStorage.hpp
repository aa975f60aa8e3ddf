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
    void verify() override;

protected:
    AppcastCopy downloadAppcastCopy() override;
    bool uploadAppcastIfUnchanged(const std::string& data, const AppcastCopy& read) override;
    /// Keyed by the appcast object's canonical server, bucket and key.
    std::optional<std::filesystem::path> appcastLockFile() const override;

private:
    /// Every write of the feed passes here: a feed larger than a read takes is refused with
    /// AppcastStorageError::uploadFailed, naming the feed and the limit, before anything is sent.
    void refuseUnreadableFeed(const std::string& data) const;

    /// The feed as last read, with its ETag (nothing: there was none), so that the read for a
    /// write sends it again only when it changed.
    std::optional<S3Client::VersionedObject> lastRead() const;
    void remember(const std::optional<S3Client::VersionedObject>& read);

    S3Configuration configuration_;
    S3Uploader uploader_;
    mutable std::mutex lastReadMutex_;
    std::optional<S3Client::VersionedObject> lastRead_;
};

} // namespace tarvo
