/*
 * Moves packages and the appcast between local files or memory and one S3 bucket, mapping keys
 * through configuration_.s3Key except where a method takes a full key. An S3Error from the client
 * that counts as a failure is logged by formatError and rethrown as S3UploadError, or as
 * AppcastWriteFailure when the feed is written. To update the feed, a caller reads it with
 * downloadVersionedAppcast and passes that same read to uploadAppcastIfUnchanged, whose condition
 * comes from the read's tag. Packages work alike, with the tag from version given to
 * uploadIfUnchanged. A server that answers 501 to a condition gets the request again without it.
 */
#include "TarvoCore/Services/ReleaseUploader/S3Uploader.hpp"

#include "Platform/Crypto.hpp"
#include "Platform/CurlHttpClient.hpp"
#include "Platform/Log.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tarvo {

namespace {

const Log& s3Log() {
    static const Log log("s3");
    return log;
}

// Region and timeout always replace what the caller passed in, but the endpoint does so only when
// one is configured; otherwise the caller's endpoint option stays in force.
S3Client::Options optionsFor(const S3Configuration& configuration, S3Client::Options options) {
    options.region = configuration.region;
    if (configuration.endpoint)
        options.endpoint = configuration.endpoint->text();
    options.timeout = HttpRequest::stallTimeout();
    return options;
}

// A file that exists but cannot be read fails with the system's own error, before any request.
void checkReadable(const std::filesystem::path& file) {
    // Opening is the test, because a file can exist and still deny reading. O_CLOEXEC keeps the
    // short-lived descriptor out of a child process started at the same moment.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot read the file", file,
                                                std::error_code(errno, std::generic_category()));
    ::close(fd);
}

} // namespace

// Uploaders made without a transport of their own share this one client, which is built on the
// first call and kept until the process ends.
std::shared_ptr<HttpClient> sharedS3Transport() {
    static const std::shared_ptr<HttpClient> transport = std::make_shared<CurlHttpClient>();
    return transport;
}

// The client's options are taken from configuration_ and not from the parameter, which has been
// moved from by then, so configuration_ must be declared before client_ in the class. A null
// transport selects the shared one.
S3Uploader::S3Uploader(S3Configuration configuration, const S3Credentials& credentials,
                       std::shared_ptr<HttpClient> transport, S3Client::Options clientOptions)
    : configuration_(std::move(configuration)),
      client_({credentials.accessKeyID, credentials.secretAccessKey.reveal()},
              optionsFor(configuration_, std::move(clientOptions)),
              transport ? std::move(transport) : sharedS3Transport()) {}

Url S3Uploader::publicURL(const std::string& key) const { return configuration_.downloadURL(key); }

// The size is logged before the data is moved into the request. The write carries no condition, so
// an object already stored under the key is replaced.
Url S3Uploader::upload(std::string data, const std::string& key, const std::string& contentType) {
    const std::string full = configuration_.s3Key(key);
    s3Log().info("S3 upload starting - Key: {}, Size: {} bytes", full, data.size());
    try {
        client_.putObject(configuration_.bucket, full, std::move(data), contentType);
    } catch (const S3Error& error) {
        throw S3UploadError::uploadFailed(formatError(error, "upload"));
    }
    s3Log().info("S3 upload succeeded - Key: {}", full);
    return publicURL(key);
}

Url S3Uploader::upload(const std::filesystem::path& fileURL, const std::string& key,
                       const std::string& contentType) {
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // examined is reported as fileNotFound too. The later size lookup feeds only the log line, and
    // its failure does not stop the upload.
    std::error_code ignored;
    if (!std::filesystem::exists(fileURL, ignored))
        throw S3UploadError::fileNotFound(fileURL);
    checkReadable(fileURL);
    const std::string full = configuration_.s3Key(key);
    s3Log().info("S3 upload starting - Key: {}, Size: {} bytes", full,
                 std::filesystem::file_size(fileURL, ignored));
    try {
        client_.putObjectFromFile(configuration_.bucket, full, fileURL, contentType);
    } catch (const S3Error& error) {
        throw S3UploadError::uploadFailed(formatError(error, "upload"));
    }
    s3Log().info("S3 upload succeeded - Key: {}", full);
    return publicURL(key);
}

// Returns the public URL and the new tag once the package is stored, and nothing when the object
// is not in the expected state, so that a lost race is an ordinary result and not an exception.
// Other failures throw.
std::optional<std::pair<Url, std::optional<std::string>>>
S3Uploader::uploadIfUnchanged(const std::filesystem::path& fileURL, const std::string& key,
                              const std::string& contentType, const std::optional<std::string>& expected) {
    std::error_code ignored;
    if (!std::filesystem::exists(fileURL, ignored))
        throw S3UploadError::fileNotFound(fileURL);
    checkReadable(fileURL);
    const std::string full = configuration_.s3Key(key);
    // Three states of `expected` select the condition: no value demands that the object not exist
    // yet, a tag such as "abc" demands that the object still carry it, and an empty string, which
    // leaves no tag to compare, sends the write without a condition.
    S3Client::WriteCondition condition;
    if (!expected)
        condition.ifNoneMatch = true;
    else if (!expected->empty())
        condition.ifMatch = expected;
    s3Log().info("S3 upload starting - Key: {}, Size: {} bytes, Condition: {}", full,
                 std::filesystem::file_size(fileURL, ignored),
                 condition.ifMatch ? "If-Match " + *condition.ifMatch
                                   : (condition.ifNoneMatch ? "If-None-Match *" : "none"));
    std::optional<std::string> etag;
    try {
        etag = client_.putObjectFromFile(configuration_.bucket, full, fileURL, contentType, condition);
    } catch (const S3Error& error) {
        // This case must come before the general 412 test below, which would report a lost race
        // even when this run's own earlier attempt had stored the package.
        if (error.code() == S3Client::repeatedPreconditionFailed) {
            // An attempt whose answer was lost may have stored the package itself: the stored
            // object's tag tells whether it holds these bytes.
            std::optional<std::string> now;
            try {
                now = client_.objectETag(configuration_.bucket, full);
            } catch (const S3Error& unread) {
                // A failed look is only logged; `now` stays empty and the code goes on to the
                // error that calls the outcome unknown.
                s3Log().info("S3 upload - {} could not be looked at after a repeated 412: {}", full,
                             unread.what());
            }
            if (now && *now == singlePartTag(fileURL)) {
                s3Log().info("S3 upload - an attempt whose answer was lost stored {}", full);
                return std::pair{publicURL(key), std::move(now)};
            }
            if (now) {
                s3Log().info("S3 upload - {} holds another writer's bytes ({})", full, *now);
                return std::nullopt;
            }
            // Without a tag to compare, neither success nor a lost race can be claimed. The new
            // error keeps the original code and status and replaces only the text.
            throw S3UploadError::uploadFailed(formatError(
                S3Error(error.code(),
                        "an attempt whose answer was lost may have stored this package, or another "
                        "release of the same build did; what the object holds is not known",
                        error.status()),
                "upload"));
        }
        // S3 can refuse a conditional write either because the condition no longer holds (412) or
        // because another request on the same key got in the way (ConditionalRequestConflict).
        // Both mean that the caller's look at the object is out of date.
        if (error.status() == 412 || error.code() == "ConditionalRequestConflict") {
            s3Log().info("S3 upload - {} changed since it was looked at ({})", full, error.code());
            return std::nullopt;
        }
        // Only a 501 goes on to the unconditional write; a 403, for example, is thrown here.
        if (error.status() != 501)
            throw S3UploadError::uploadFailed(formatError(error, "upload"));
        s3Log().info("S3 upload - conditional writes are not implemented here; writing unconditionally");
        try {
            etag = client_.putObjectFromFile(configuration_.bucket, full, fileURL, contentType);
        } catch (const S3Error& again) {
            throw S3UploadError::uploadFailed(formatError(again, "upload"));
        }
    }
    s3Log().info("S3 upload succeeded - Key: {}", full);
    return std::pair{publicURL(key), std::move(etag)};
}

// S3 commonly tags an object stored by one plain PUT with the MD5 of its bytes in hex. The quotes
// belong to the tag, so the 16-byte digest becomes 34 characters, and the comparison in
// uploadIfUnchanged depends on them.
std::string S3Uploader::singlePartTag(const std::filesystem::path& file) {
    return "\"" + toHex(md5OfFile(file)) + "\"";
}

std::optional<std::string> S3Uploader::version(const std::string& key) {
    return fullKeyVersion(configuration_.s3Key(key));
}

// The result fits the `expected` argument of uploadIfUnchanged: a tag makes that write conditional
// on it, and no value makes it create-only. A failed look throws, so it cannot be mistaken for an
// absent object.
std::optional<std::string> S3Uploader::fullKeyVersion(const std::string& full) {
    try {
        return client_.objectETag(configuration_.bucket, full);
    } catch (const S3Error& error) {
        throw S3UploadError::uploadFailed("could not check whether " + full +
                                          " exists: " + formatError(error, "head"));
    }
}

// Both names are relative keys and the copy stays within the configured bucket. The client is
// given the destination before the source, the reverse of this method's parameters.
void S3Uploader::copy(const std::string& sourceKey, const std::string& destinationKey) {
    const std::string source = configuration_.s3Key(sourceKey);
    const std::string destination = configuration_.s3Key(destinationKey);
    s3Log().info("S3 copy starting - Source: {}, Destination: {}", source, destination);
    try {
        client_.copyObject(configuration_.bucket, destination, configuration_.bucket, source);
    } catch (const S3Error& error) {
        throw S3UploadError::copyFailed(formatError(error, "copy"));
    }
    s3Log().info("S3 copy succeeded - Source: {}, Destination: {}", source, destination);
}

void S3Uploader::deleteKey(const std::string& key) { deleteFullKey(configuration_.s3Key(key)); }

// The key is used as it stands. A relative key belongs in deleteKey, which maps it first; a full
// key passed there would be mapped a second time.
void S3Uploader::deleteFullKey(const std::string& fullKey) {
    s3Log().info("S3 delete starting - Key: {}", fullKey);
    try {
        client_.deleteObject(configuration_.bucket, fullKey);
    } catch (const S3Error& error) {
        throw S3UploadError::deleteFailed(formatError(error, "delete"));
    }
    s3Log().info("S3 delete succeeded - Key: {}", fullKey);
}

// Separates the outcomes a clean-up has to tell apart: `changed` means the object was kept,
// `unanswered` means it may or may not be gone, and `deleted` also covers an object that was not
// there. An empty tag deletes without a condition, and other refusals throw deleteFailed.
S3Uploader::ConditionalDelete S3Uploader::deleteFullKeyIfUnchanged(const std::string& fullKey,
                                                                   const std::string& etag) {
    s3Log().info("S3 delete starting - Key: {}, Condition: If-Match {}", fullKey, etag);
    try {
        if (etag.empty())
            client_.deleteObject(configuration_.bucket, fullKey);
        else
            client_.deleteObject(configuration_.bucket, fullKey, etag);
    } catch (const S3Error& error) {
        if (error.status() == 412 || error.code() == "ConditionalRequestConflict") {
            s3Log().info("S3 delete - {} changed since it was looked at ({}); kept", fullKey, error.code());
            return ConditionalDelete::changed;
        }
        // Gone already: an earlier attempt whose answer was lost, or another clean-up, took it.
        if (error.status() == 404) {
            s3Log().info("S3 delete - {} is not stored", fullKey);
            return ConditionalDelete::deleted;
        }
        // Status 0 means that no answer arrived, so the delete may still have taken effect and
        // neither `deleted` nor `changed` would be true to what is known.
        if (error.status() == 0) {
            s3Log().info("S3 delete - no answer for {}: {}", fullKey, error.what());
            return ConditionalDelete::unanswered;
        }
        if (error.status() != 501)
            throw S3UploadError::deleteFailed(formatError(error, "delete"));
        // The server does not implement the condition: the look just made is all there is.
        deleteFullKey(fullKey);
        return ConditionalDelete::deleted;
    }
    s3Log().info("S3 delete succeeded - Key: {}", fullKey);
    return ConditionalDelete::deleted;
}

// Drops the tag and returns only the body, or nothing when no feed is stored. A caller that means
// to write the feed back needs downloadVersionedAppcast, since the conditional write relies on the
// tag.
std::optional<std::string> S3Uploader::downloadAppcast() {
    std::optional<S3Client::VersionedObject> copy = downloadVersionedAppcast();
    if (!copy)
        return std::nullopt;
    return std::move(copy->body);
}

// `read` must be the copy that `data` was edited from; a newer one would let the write pass its
// condition and discard changes the edit never saw. False asks the caller to read and edit again,
// while other failures throw AppcastWriteFailure.
bool S3Uploader::uploadAppcastIfUnchanged(std::string data,
                                          const std::optional<S3Client::VersionedObject>& read) {
    const std::string full = configuration_.s3Key(configuration_.appcastPath);
    S3Client::WriteCondition condition;
    if (!read)
        condition.ifNoneMatch = true;
    else
        condition.ifMatch = read->etag; // none: nothing to compare with, the write is unconditional
    s3Log().info("S3 upload starting - Key: {}, Size: {} bytes, Condition: {}", full, data.size(),
                 condition.ifMatch ? "If-Match " + *condition.ifMatch
                                   : (condition.ifNoneMatch ? "If-None-Match *" : "none"));
    try {
        // The data is not moved here, because the fallback after a 501 has to send the same bytes
        // again.
        client_.putObject(configuration_.bucket, full, data, "application/xml", condition);
    } catch (const S3Error& error) {
        if (error.status() == 412 || error.code() == "ConditionalRequestConflict") {
            s3Log().info("S3 upload - the appcast changed since it was read ({})", error.code());
            return false;
        }
        if (error.status() != 501) {
            // Status 0: no answer came, and the write may still be on its way.
            const std::string text = S3UploadError::uploadFailed(formatError(error, "upload")).what();
            // Status 0 passes false and then true. An answered refusal such as 403 passes true
            // first, and then whatever S3Client::isRetryable decides for that status and code.
            throw AppcastWriteFailure(text, error.status() != 0,
                                      error.status() == 0 ||
                                          S3Client::isRetryable(error.status(), error.code()));
        }
        // The server does not implement the conditions: the local lock is all there is.
        s3Log().info("S3 upload - conditional writes are not implemented here; writing unconditionally");
        try {
            client_.putObject(configuration_.bucket, full, std::move(data), "application/xml");
        } catch (const S3Error& again) {
            // Sent again after lost answers, this write may have been stored all the same.
            throw AppcastWriteFailure(S3UploadError::uploadFailed(formatError(again, "upload")).what(), false,
                                      again.status() == 0 ||
                                          S3Client::isRetryable(again.status(), again.code()));
        }
    }
    s3Log().info("S3 upload succeeded - Key: {}", full);
    return true;
}

// With a tagged `known`, the body is transferred only if the feed has changed, and otherwise a
// copy of `known` is returned. A null `known` or one without a tag leads to a full download.
std::optional<S3Client::VersionedObject>
S3Uploader::downloadVersionedAppcast(const S3Client::VersionedObject* known) {
    const std::string full = configuration_.s3Key(configuration_.appcastPath);
    s3Log().info("S3 download starting - Key: {}", full);
    S3Client::VersionedObject bytes;
    try {
        if (known && known->etag) {
            std::optional<S3Client::VersionedObject> changed =
                client_.getVersionedObjectIfChanged(configuration_.bucket, full, *known->etag);
            if (!changed) {
                s3Log().info("S3 download - the appcast is unchanged since it was read - Key: {}", full);
                return *known;
            }
            bytes = std::move(*changed);
        } else {
            bytes = client_.getVersionedObject(configuration_.bucket, full);
        }
    } catch (const S3Error& error) {
        // Only a missing object becomes an empty result, which uploadAppcastIfUnchanged later
        // turns into a create-only write. Any other failure has to throw, or an existing feed that
        // could not be read would pass for a new app's.
        if (isMissingObjectError(error)) {
            s3Log().info("S3 download - appcast not found (expected for new apps)");
            return std::nullopt;
        }
        // Read on the way to an upload as well as for a listing: the text says what was read.
        throw S3UploadError::downloadFailed("the appcast " + full +
                                            " could not be read: " + formatError(error, "download"));
    }
    s3Log().info("S3 download succeeded - Key: {}", full);
    return bytes;
}

// Asks about the bucket itself, so no object is read or written; success does not show that
// uploads are permitted.
void S3Uploader::verify() {
    s3Log().info("S3 verify starting - Bucket: {}", configuration_.bucket);
    try {
        client_.headBucket(configuration_.bucket);
    } catch (const S3Error& error) {
        // Verification has no case of its own: users read it as a failed upload.
        throw S3UploadError::uploadFailed(formatError(error, "verify"));
    }
    s3Log().info("S3 verify succeeded - Bucket: {}", configuration_.bucket);
}

bool S3Uploader::exists(const std::string& key) {
    const std::string full = configuration_.s3Key(key);
    try {
        return client_.objectExists(configuration_.bucket, full);
    } catch (const S3Error& error) {
        // Asked only before a package is stored: a failure here is one of the upload.
        throw S3UploadError::uploadFailed("could not check whether " + full +
                                          " exists: " + formatError(error, "head"));
    }
}

// The error code is tried first, then the message, so an exception of another type that mentions
// NoSuchKey counts as well. A missing bucket has the code NoSuchBucket and stays a real failure.
bool S3Uploader::isMissingObjectError(const std::exception& error) {
    if (const auto* s3 = dynamic_cast<const S3Error*>(&error); s3 != nullptr && s3->code() == "NoSuchKey")
        return true;
    return std::string_view(error.what()).find("NoSuchKey") != std::string_view::npos;
}

// Writes an error line to the log on each call and returns the message unchanged, so it belongs
// only where a failure is about to be thrown. The operation name appears in the log and not in the
// returned text.
std::string S3Uploader::formatError(const std::exception& error, const std::string& operation) const {
    std::string description = error.what();
    s3Log().error("S3 {} failed - Bucket: {}, Region: {}, Endpoint: {}, Error: {}", operation,
                  configuration_.bucket, configuration_.region,
                  configuration_.endpoint ? configuration_.endpoint->text() : "default", description);
    return description;
}

} // namespace tarvo
