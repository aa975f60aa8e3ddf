/*
 * Serves the feed and packages of one self-hosted app from an S3 bucket by handing each request to
 * a single uploader. Package calls pass through almost unchanged, while feed reads also leave
 * their result in a mutex-guarded copy with its ETag, which the next read for a write offers to
 * the server. Feed writes check the size first and, when made for an update, carry the version
 * that was read as their condition. The lock file name is derived from the feed's own identity, so
 * that writers of one feed on this computer meet at the same file.
 */
#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include "Platform/Crypto.hpp"
#include "Platform/FileLock.hpp"
#include "Platform/ShellQuote.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"

#include <fmt/format.h>

namespace tarvo {

// The configuration is copied into configuration_ before the parameter is moved into uploader_.
// This holds because the class declares configuration_ first; with the two members swapped,
// configuration_ would be copied from a moved-from object.
S3AppcastStorage::S3AppcastStorage(S3Configuration configuration, const S3Credentials& credentials,
                                   std::shared_ptr<HttpClient> transport, S3Client::Options clientOptions)
    : configuration_(configuration),
      uploader_(std::move(configuration), credentials, std::move(transport), std::move(clientOptions)) {}

std::optional<std::string> S3AppcastStorage::downloadAppcast() {
    // Always a whole read: a read-back must see what the server holds, not a copy kept here.
    std::optional<S3Client::VersionedObject> read = uploader_.downloadVersionedAppcast();
    // Must come before the body is moved out below, or the kept copy would pair a valid ETag with
    // emptied bytes.
    remember(read);
    if (!read)
        return std::nullopt;
    return std::move(read->body);
}

// Returns a copy made under the mutex, so a caller can use it through a whole request without
// holding the lock.
std::optional<S3Client::VersionedObject> S3AppcastStorage::lastRead() const {
    const std::lock_guard lock(lastReadMutex_);
    return lastRead_;
}

void S3AppcastStorage::remember(const std::optional<S3Client::VersionedObject>& read) {
    const std::lock_guard lock(lastReadMutex_);
    // A read without an ETag cannot be checked against the server later, so it is dropped and the
    // next read is a whole one. A missing feed clears the copy too.
    lastRead_ = read && read->etag ? read : std::nullopt;
}

// The limit is inclusive: a feed of exactly maxObjectBytes passes, one byte more throws.
void S3AppcastStorage::refuseFeedOfSize(std::uint64_t bytes) const {
    // A feed that could not be read back would fail every later release and edit, and the
    // read-back of this write would call a change failed that the feed holds. Every write of the
    // feed passes here before anything is sent, and a release's check before its packaging.
    if (bytes <= S3Client::maxObjectBytes)
        return;
    throw AppcastStorageError::uploadFailed(fmt::format(
        "the appcast {} in the bucket {} would be {} bytes, more than the {} MiB that Tarvo reads of an "
        "appcast, so it was not written. Remove old items from the appcast to make room.",
        configuration_.s3Key(configuration_.appcastPath), configuration_.bucket, bytes,
        S3Client::maxObjectBytes / (1024 * 1024)));
}

std::optional<std::string> S3AppcastStorage::copyCommand(const std::string& sourceFilename,
                                                         const std::string& destinationFilename) const {
    return s3CopyCommand(configuration_, sourceFilename, destinationFilename);
}

// Only builds the text and runs nothing. Object addresses, region and endpoint are quoted one by
// one, so that a name with a space stays one argument. No credentials are included: the user's aws
// tool has to have its own.
std::string s3CopyCommand(const S3Configuration& bucket, const std::string& sourceFilename,
                          const std::string& destinationFilename) {
    std::string command = "aws s3 cp " +
                          shellQuoted("s3://" + bucket.bucket + "/" + bucket.s3Key(sourceFilename)) + " " +
                          shellQuoted("s3://" + bucket.bucket + "/" + bucket.s3Key(destinationFilename)) +
                          " --region " + shellQuoted(bucket.region);
    // Only a bucket with its own endpoint needs the option; otherwise the aws tool chooses the
    // endpoint itself.
    if (bucket.endpoint)
        command += " --endpoint-url " + shellQuoted(bucket.endpoint->text());
    return command;
}

// Replaces the feed without any condition, so it can overwrite another writer's change;
// uploadAppcastIfUnchanged is the variant that compares versions.
void S3AppcastStorage::uploadAppcast(const std::string& data) {
    refuseFeedOfSize(data.size());
    uploader_.upload(data, configuration_.appcastPath, "application/xml");
}

Url S3AppcastStorage::uploadBinary(const std::filesystem::path& fileURL, const std::string& filename,
                                   const std::string& contentType) {
    return uploader_.upload(fileURL, filename, contentType);
}

Url S3AppcastStorage::binaryURL(const std::string& filename) const { return uploader_.publicURL(filename); }

bool S3AppcastStorage::binaryExists(const std::string& filename) { return uploader_.exists(filename); }

// Replaces the base's default, which answers "" for every stored package and so would make a later
// uploadBinaryIfUnchanged unconditional.
std::optional<std::string> S3AppcastStorage::binaryVersion(const std::string& filename) {
    return uploader_.version(filename);
}

std::optional<AppcastStorageProvider::StoredBinary>
S3AppcastStorage::uploadBinaryIfUnchanged(const std::filesystem::path& fileURL, const std::string& filename,
                                          const std::string& contentType,
                                          const std::optional<std::string>& expected) {
    auto stored = uploader_.uploadIfUnchanged(fileURL, filename, contentType, expected);
    // By the base's contract an empty result means that another write came first. It is passed on
    // as an outcome, not thrown as a failure.
    if (!stored)
        return std::nullopt;
    return StoredBinary{std::move(stored->first), std::move(stored->second)};
}

void S3AppcastStorage::copyToLatest(const std::string& sourceFilename,
                                    const std::string& destinationFilename) {
    uploader_.copy(sourceFilename, destinationFilename);
}

// Takes the key as it stands in the bucket. A filename as uploadBinary takes it would first need
// configuration_.s3Key to become such a key.
void S3AppcastStorage::deleteBinary(const std::string& key) { uploader_.deleteFullKey(key); }

std::optional<std::string> S3AppcastStorage::keyVersion(const std::string& key) {
    return uploader_.fullKeyVersion(key);
}

AppcastStorageProvider::Deletion S3AppcastStorage::deleteBinaryIfUnchanged(const std::string& key,
                                                                           const std::string& version) {
    switch (uploader_.deleteFullKeyIfUnchanged(key, version)) {
    case S3Uploader::ConditionalDelete::deleted:
        return Deletion::deleted;
    case S3Uploader::ConditionalDelete::changed:
        return Deletion::changed;
    // Leaves the switch for the return below, so anything but a clear answer is reported as
    // unknown and the caller does not take the object for deleted or kept.
    case S3Uploader::ConditionalDelete::unanswered:
        break;
    }
    return Deletion::unknown;
}

void S3AppcastStorage::verify() { uploader_.verify(); }

AppcastStorageProvider::AppcastCopy S3AppcastStorage::downloadAppcastCopy() {
    // The copy for a write is checked against the stored ETag: the server sends the bytes again
    // only when they changed since the last read (the check before packaging, a read-back).
    const std::optional<S3Client::VersionedObject> known = lastRead();
    // The pointer refers to the local copy, which outlives the call and which no other thread's
    // remember can change. A null pointer asks for a whole read.
    std::optional<S3Client::VersionedObject> copy =
        uploader_.downloadVersionedAppcast(known ? &*known : nullptr);
    remember(copy);
    if (!copy)
        return {};
    // Moved out only after remember has taken its copy. The ETag travels along as the version that
    // uploadAppcastIfUnchanged later sends back as its condition.
    return {std::move(copy->body), std::move(copy->etag)};
}

bool S3AppcastStorage::uploadAppcastIfUnchanged(const std::string& data, const AppcastCopy& read) {
    refuseFeedOfSize(data.size());
    std::optional<S3Client::VersionedObject> copy;
    // Absent bytes leave `copy` empty, which stands for "no feed was there". A stored feed of zero
    // length still has bytes, so the two cases stay apart.
    if (read.bytes)
        copy = S3Client::VersionedObject{*read.bytes, read.version};
    return uploader_.uploadAppcastIfUnchanged(data, copy);
}

std::optional<std::filesystem::path> S3AppcastStorage::appcastLockFile() const {
    // Every spelling of one appcast object takes one lock.
    const std::string feed = configuration_.appcastObject();
    // Hashing turns an object name of any length, slashes included, into 32 hex digits, half of
    // the SHA-256, which suit a file name. Changing this scheme would let programs using the old
    // and the new name write the same feed side by side.
    return FileLock::runtimeFolder() / ("tarvo-appcast-" + toHex(sha256(feed)).substr(0, 32) + ".lock");
}

} // namespace tarvo
