#pragma once

#include "Platform/HttpClient.hpp"
#include "TarvoCore/S3/S3Error.hpp"
#include "TarvoCore/S3/SignatureV4.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo {

/// A client of one S3-compatible service: requests signed with Signature Version 4 over an
/// HttpClient. Every failure is an S3Error. Bodies are sent in one request with their length
/// (no chunked signing); files are streamed, never read whole.
class S3Client {
public:
    struct Options {
        std::string region;
        /// A custom endpoint ("http://127.0.0.1:9000", "https://s3.example.com"): buckets are
        /// addressed as the first path segment. Without one, AWS's regional endpoint is used
        /// and the bucket is part of the host name.
        std::optional<std::string> endpoint;
        /// The stall limit of every request (see HttpRequest::timeout).
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        /// The deadline of every request but a file upload and a copy, which the server may take
        /// long over: those last as long as they keep moving.
        std::chrono::milliseconds deadline = HttpRequest::textDeadline;
        /// Trust only this CA file (tests).
        std::optional<std::filesystem::path> caFile;
        /// Attempts per request, counting the first.
        int maxAttempts = 3;
        std::chrono::milliseconds retryDelay = std::chrono::milliseconds(200);
    };

    /// The largest object getObject() reads into memory: an appcast with thousands of items
    /// fits many times over.
    static constexpr std::uint64_t maxObjectBytes = 32 * 1024 * 1024;
    /// The longest object key S3 stores, in bytes of its UTF-8 text.
    static constexpr std::size_t maxObjectKeyBytes = 1024;

    /// Throws the S3Error a server would answer for a key longer than maxObjectKeyBytes, so that
    /// a run can refuse such a key before its first upload.
    static void checkObjectKeyLength(const std::string& key);

    /// An object's bytes with the ETag the server gave them, if it gave one.
    struct VersionedObject {
        std::string body;
        std::optional<std::string> etag;
    };

    /// What a write requires of the object it replaces: the ETag it must still have, or that
    /// there is none yet. A server that keeps to it answers 412 (S3Error PreconditionFailed)
    /// when the object changed meanwhile.
    struct WriteCondition {
        std::optional<std::string> ifMatch;
        bool ifNoneMatch = false;
    };

    S3Client(AwsAccessKey key, Options options, std::shared_ptr<HttpClient> transport);

    void putObject(const std::string& bucket, const std::string& key, std::string data,
                   const std::string& contentType);
    void putObject(const std::string& bucket, const std::string& key, std::string data,
                   const std::string& contentType, const WriteCondition& condition);
    /// Returns the ETag the server gave the stored object, if it gave one.
    std::optional<std::string> putObjectFromFile(const std::string& bucket, const std::string& key,
                                                 const std::filesystem::path& file,
                                                 const std::string& contentType);
    std::optional<std::string> putObjectFromFile(const std::string& bucket, const std::string& key,
                                                 const std::filesystem::path& file,
                                                 const std::string& contentType,
                                                 const WriteCondition& condition);
    /// Copies `sourceBucket`/`sourceKey` to `bucket`/`key`; the copy keeps the source's
    /// content type and metadata.
    void copyObject(const std::string& bucket, const std::string& key, const std::string& sourceBucket,
                    const std::string& sourceKey);
    /// The object's bytes; an object larger than maxObjectBytes fails with an S3Error.
    std::string getObject(const std::string& bucket, const std::string& key);
    /// getObject with the object's ETag.
    VersionedObject getVersionedObject(const std::string& bucket, const std::string& key);
    /// getVersionedObject, but nothing when the object's ETag is still `etag` (the server then
    /// sends no bytes: 304 Not Modified).
    std::optional<VersionedObject>
    getVersionedObjectIfChanged(const std::string& bucket, const std::string& key, const std::string& etag);
    void deleteObject(const std::string& bucket, const std::string& key);
    /// deleteObject made only while the object's ETag is still `ifMatch` (If-Match), where the
    /// server keeps to that condition: a 412 (S3Error PreconditionFailed) when it changed.
    void deleteObject(const std::string& bucket, const std::string& key, const std::string& ifMatch);
    void headBucket(const std::string& bucket);
    /// Whether the object exists (HEAD); false only for a "not found" answer, every other
    /// failure is thrown.
    bool objectExists(const std::string& bucket, const std::string& key);
    /// The object's ETag ("" when the server gives none), or nothing for a "not found" answer.
    std::optional<std::string> objectETag(const std::string& bucket, const std::string& key);

    /// The code of a 412 that a repeated conditional request met after an attempt without a
    /// usable answer: that attempt may have made the object what the condition no longer finds.
    static constexpr const char* repeatedPreconditionFailed = "PreconditionFailedOnRepeat";

    /// Whether an error answer is worth asking again: the server's own trouble, not a refusal.
    static bool isRetryable(int status, const std::string& code);

    /// The URL a request for `bucket`/`key` goes to (key percent-encoded once per segment).
    std::string objectUrl(const std::string& bucket, const std::string& key) const;

    /// Replaces the clock (tests).
    void setClock(std::function<std::chrono::system_clock::time_point()> clock) { clock_ = std::move(clock); }

private:
    struct Target {
        std::string url;
        std::string host;
        std::string encodedPath;
    };

    Target target(const std::string& bucket, const std::string& key) const;
    /// Whether a request may take as long as it keeps moving.
    enum class Length { text, transfer };

    HttpResponse send(HttpMethod method, const Target& target, HttpHeaders headers, HttpBody body,
                      const std::string& payloadHash,
                      std::uint64_t maxResponseBytes = HttpRequest::defaultMaxResponseBytes,
                      Length length = Length::text, int maxAttempts = 0);
    HttpResponse sendOnce(HttpMethod method, const Target& target, const HttpHeaders& headers,
                          const HttpBody& body, const std::string& payloadHash,
                          std::uint64_t maxResponseBytes, std::optional<std::chrono::milliseconds> deadline);
    /// The text of a request that failed for good after `attempts` attempts over `took`.
    std::string failureText(const HttpError& error, const Target& target, int attempts,
                            std::chrono::steady_clock::duration took, bool hadDeadline) const;

    AwsAccessKey key_;
    Options options_;
    std::shared_ptr<HttpClient> transport_;
    std::function<std::chrono::system_clock::time_point()> clock_;
};

} // namespace tarvo
