#pragma once

#include "Models/S3Configuration.hpp"
#include "Models/S3Credentials.hpp"
#include "Platform/HttpClient.hpp"
#include "TarvoCore/S3/S3Client.hpp"
#include "TarvoCore/Services/ReleaseUploader/S3UploadError.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarvo {

/// The gateway to one S3-compatible bucket. Keys that callers give are relative to the
/// configured path prefix (S3Configuration::s3Key); every failure is an S3UploadError whose
/// text users see verbatim. Each operation logs a line before and after its request.
class S3Uploader {
public:
    /// Makes no request: wrong credentials show in the first operation (or in verify()).
    /// Without a transport the process-wide HTTP client is used.
    S3Uploader(S3Configuration configuration, const S3Credentials& credentials,
               std::shared_ptr<HttpClient> transport = nullptr, S3Client::Options clientOptions = {});

    /// Puts the bytes under the full key of `key`; returns the object's public URL.
    Url upload(std::string data, const std::string& key, const std::string& contentType);
    /// Puts the file under the full key of `key`, streamed from disk with its length.
    Url upload(const std::filesystem::path& fileURL, const std::string& key, const std::string& contentType);
    /// upload() of a file made only while the object is still `expected` (its ETag; nothing:
    /// there is none): nothing when the server refused it on that condition. A server that does
    /// not implement conditions, and an ETag of "", get an unconditional write.
    /// Gives the object's public URL and the ETag it was stored with, if the server told it.
    std::optional<std::pair<Url, std::optional<std::string>>>
    uploadIfUnchanged(const std::filesystem::path& fileURL, const std::string& key,
                      const std::string& contentType, const std::optional<std::string>& expected);
    /// The ETag of the full key of `key` ("" when the server gives none), or nothing when no
    /// object is stored there.
    std::optional<std::string> version(const std::string& key);
    /// version() of exactly `fullKey`.
    std::optional<std::string> fullKeyVersion(const std::string& fullKey);
    /// Server-side copy inside the bucket; the copy keeps the source's content type.
    void copy(const std::string& sourceKey, const std::string& destinationKey);
    /// Deletes the full key of `key`.
    void deleteKey(const std::string& key);
    /// Deletes exactly `fullKey`.
    void deleteFullKey(const std::string& fullKey);
    /// How deleteFullKeyIfUnchanged ended, when the server answered or did not.
    enum class ConditionalDelete {
        deleted,   ///< the object is gone
        changed,   ///< refused: the object no longer has that ETag
        unanswered ///< no answer came: the request may still be carried out
    };
    /// Deletes exactly `fullKey` while its ETag is still `etag` (where the server keeps to the
    /// condition; one that does not implement it gets an unconditional delete). An answered
    /// failure throws S3UploadError::deleteFailed.
    ConditionalDelete deleteFullKeyIfUnchanged(const std::string& fullKey, const std::string& etag);
    /// The appcast's bytes, or nothing when the object does not exist.
    std::optional<std::string> downloadAppcast();
    /// The appcast's bytes with their ETag, or nothing when the object does not exist. With
    /// `known`, a copy read earlier with its ETag, the server sends the bytes only when the stored
    /// appcast no longer has that ETag; else `known` is the answer.
    std::optional<S3Client::VersionedObject>
    downloadVersionedAppcast(const S3Client::VersionedObject* known = nullptr);
    /// Writes the appcast only while the stored one is still the copy read (`read`; nothing
    /// when there was none): with If-Match on its ETag, or If-None-Match when there was none.
    /// Returns false when another writer changed it in between. A copy without an ETag, and a
    /// server that does not implement conditional writes, get an unconditional write.
    bool uploadAppcastIfUnchanged(std::string data, const std::optional<S3Client::VersionedObject>& read);
    /// Checks that the bucket can be reached with these credentials.
    void verify();
    /// Whether the full key of `key` holds an object.
    bool exists(const std::string& key);
    /// The public URL of the full key of `key`.
    Url publicURL(const std::string& key) const;

    /// The ETag S3 gives an object stored from this file in one request: its bytes' MD5, quoted.
    static std::string singlePartTag(const std::filesystem::path& file);

    /// Whether an error means that the object does not exist.
    static bool isMissingObjectError(const std::exception& error);

    const S3Configuration& configuration() const { return configuration_; }

private:
    std::string formatError(const std::exception& error, const std::string& operation) const;

    S3Configuration configuration_;
    S3Client client_;
};

/// The HTTP client that every S3 storage of the process shares.
std::shared_ptr<HttpClient> sharedS3Transport();

} // namespace tarvo
