#pragma once

#include "Models/S3Configuration.hpp"
#include "Platform/FileLock.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvo {

/// The feed and package storage of one self-hosted app.
class AppcastStorageProvider {
public:
    virtual ~AppcastStorageProvider() = default;

    /// The feed's bytes, or nothing when no feed exists yet.
    virtual std::optional<std::string> downloadAppcast() = 0;
    /// Replaces the stored feed whole.
    virtual void uploadAppcast(const std::string& data) = 0;
    /// Puts a local file under a name relative to the storage's prefix; returns its public URL.
    virtual Url uploadBinary(const std::filesystem::path& fileURL, const std::string& filename,
                             const std::string& contentType) = 0;
    /// The public URL that uploadBinary gives a package of this name.
    virtual Url binaryURL(const std::string& filename) const = 0;
    /// Whether a package of this name is stored.
    virtual bool binaryExists(const std::string& filename) = 0;
    /// A stored package's version: its tag, "" where the storage gives none, nothing when no
    /// package of this name is stored.
    virtual std::optional<std::string> binaryVersion(const std::string& filename) {
        return binaryExists(filename) ? std::optional<std::string>("") : std::nullopt;
    }
    /// A package as uploadBinaryIfUnchanged stored it.
    struct StoredBinary {
        Url url;
        /// The version the storage gave it, where it told one.
        std::optional<std::string> version;
    };
    /// uploadBinary, made only while the stored package of this name is still the version
    /// `expected` (nothing: none is stored) where the storage keeps to such conditions; nothing
    /// when another write came first. Of a version "", and by default, the write is unconditional.
    virtual std::optional<StoredBinary> uploadBinaryIfUnchanged(const std::filesystem::path& fileURL,
                                                                const std::string& filename,
                                                                const std::string& contentType,
                                                                const std::optional<std::string>& expected) {
        (void)expected;
        return StoredBinary{uploadBinary(fileURL, filename, contentType), std::nullopt};
    }
    /// The version (as binaryVersion gives it) of the object with exactly this full key; nothing
    /// when none is stored. By default "": stored, but not told apart from other bytes.
    virtual std::optional<std::string> keyVersion(const std::string& key) {
        (void)key;
        return std::string();
    }
    /// How deleteBinaryIfUnchanged ended.
    enum class Deletion {
        deleted, ///< the object is gone
        changed, ///< kept: another write gave it other bytes since `version` was read
        unknown, ///< no answer came: it may or may not be gone, and the request may still land
    };
    /// Deletes the object with exactly this full key while it is still `version` (keyVersion),
    /// where the storage keeps to such conditions; an answered failure throws. By default the
    /// delete is unconditional.
    virtual Deletion deleteBinaryIfUnchanged(const std::string& key, const std::string& version) {
        (void)version;
        deleteBinary(key);
        return Deletion::deleted;
    }
    /// Throws AppcastStorageError::uploadFailed when a feed of `bytes` bytes could not be read
    /// back (it would fail every later release and edit); by default any size is taken.
    virtual void refuseFeedOfSize(std::uint64_t bytes) const { (void)bytes; }
    /// The one command a user runs to copy a stored package to another name, where the storage
    /// can tell it.
    virtual std::optional<std::string> copyCommand(const std::string& sourceFilename,
                                                   const std::string& destinationFilename) const {
        (void)sourceFilename;
        (void)destinationFilename;
        return std::nullopt;
    }
    /// Copies one stored package to another name inside the storage.
    virtual void copyToLatest(const std::string& sourceFilename, const std::string& destinationFilename) = 0;
    /// Deletes the object with exactly this full key.
    virtual void deleteBinary(const std::string& key) = 0;
    /// Checks that the storage can be reached.
    virtual void verify() = 0;

    /// One change of the feed, for updateAppcast.
    struct AppcastChange {
        /// The new feed made from the stored one (nothing: there is no feed yet). What it throws
        /// reaches the caller with nothing written.
        std::function<std::string(const std::optional<std::string>&)> apply;
        /// Whether a stored feed holds this one change, told apart from an older one like it: the
        /// read-back's test (not asked when the feed read back is the one written), and before
        /// each further try, whether a write whose answer was lost took effect after all (the
        /// change is then not applied again).
        std::function<bool(const std::string&)> holds;
        /// Optional: runs under the lock after each write the storage took, before its read-back.
        std::function<void()> afterWrite = {};
        /// Optional: runs when the update fails and the feed is known not to hold the change nor
        /// to come to, also after a signal (under the interruption shield, and under the lock
        /// when it was taken), to take back what was stored for it. When that is not known,
        /// nothing is taken back and the update fails with AppcastOutcomeUnknown.
        std::function<void()> abandon = {};
    };

    /// How long updateAppcast goes on merging again, and how it waits between tries.
    struct AppcastRetryPolicy {
        /// No try starts once this has passed since the first one.
        std::chrono::milliseconds budget{std::chrono::seconds(60)};
        /// The pause before the second try; each later one is up to twice as long, at most
        /// `longestPause`, and each is cut at random to between half and all of that.
        std::chrono::milliseconds firstPause{200};
        std::chrono::milliseconds longestPause{std::chrono::seconds(4)};
        std::function<std::chrono::steady_clock::time_point()> now = [] {
            return std::chrono::steady_clock::now();
        };
        /// Waits that long; by default sleeps, ending early when a signal asks the run to end.
        std::function<void(std::chrono::milliseconds)> pause = {};
    };

    /// Reads the feed, makes the new one from it with `change.apply` and writes that, as one
    /// step against every other writer, so that neither loses the other's change: the write is
    /// made only while the stored feed is still the one read (a conditional write where the
    /// storage has them), under a lock file that other programs of this user take too (for
    /// storage that ignores conditions), and the feed is read back afterwards and must pass
    /// `change.holds`. Once a write is sent it runs to its answer, with its read-back, under the
    /// interruption shield; a write that got no usable answer is judged by a read of the feed,
    /// and one without any answer, which may land later, by the next write's answer.
    /// When another writer came between, the feed is read and the change made again, with
    /// growing pauses, until the retry policy's budget is spent; then
    /// AppcastStorageError::uploadFailed says so. Returns the feed written.
    std::string updateAppcast(const AppcastChange& change);

    /// Runs `step` while holding the lock that updateAppcast takes, so that no other writer of
    /// this feed on this computer writes meanwhile: for a clean-up that must see the feed as it
    /// stays. Throws what taking the lock throws (a signal ends the wait).
    void underAppcastLock(const std::function<void()>& step);

    /// Throws AppcastStorageError::uploadFailed when the lock file of updateAppcast cannot be
    /// placed (its folder is unusable). Sends nothing.
    void checkAppcastLock() const;

    void setRetryPolicy(AppcastRetryPolicy policy) { retryPolicy_ = std::move(policy); }

    /// What a program shows while updateAppcast waits for that lock.
    static constexpr const char* lockWaitText =
        "Waiting for another release or edit of this appcast to finish";

    /// Told when updateAppcast has waited a second for the lock that another release or edit of
    /// this appcast holds (true), and when it got it after all (false).
    void setLockWaitNotice(std::function<void(bool waiting)> notice) { lockWaitNotice_ = std::move(notice); }

protected:
    /// One read of the feed: its bytes (nothing when there is none) and the stored version's
    /// tag, where the storage tells it.
    struct AppcastCopy {
        std::optional<std::string> bytes;
        std::optional<std::string> version;
    };

    /// The feed with its version; by default without one.
    virtual AppcastCopy downloadAppcastCopy() { return {downloadAppcast(), std::nullopt}; }
    /// Writes the feed only while the stored one is still `read`; false when it changed
    /// meanwhile (the server refused it on its condition, the answer to this one request).
    /// A failure that may have been stored throws AppcastWriteFailure; any other error counts as
    /// answered and final. By default the write is unconditional.
    virtual bool uploadAppcastIfUnchanged(const std::string& data, const AppcastCopy& read) {
        (void)read;
        uploadAppcast(data);
        return true;
    }
    /// The lock file that every writer of this feed on this computer takes; by default none.
    virtual std::optional<std::filesystem::path> appcastLockFile() const { return std::nullopt; }

private:
    /// Where the writes of one change stand, for telling a failure's outcome.
    struct WriteState {
        /// A write was sent whose outcome is not settled yet.
        bool sending = false;
        /// A write got no answer, the feed read afterwards lacked it, and no later write
        /// settled it: it may still land.
        bool mayLand = false;
    };

    /// appcastLockFile, its failure told as one of the appcast's write.
    std::optional<std::filesystem::path> lockFileOrFailure() const;
    /// Takes the appcast's lock into `lock`, where the storage has one.
    void lockAppcast(std::optional<FileLock>& lock) const;
    /// updateAppcast, with the lock held, but for taking back what was stored for the change.
    std::string updateUnderLock(const AppcastChange& change, WriteState& state);
    /// After a write of `change` failed or was refused: whether the feed read now holds it.
    /// When it cannot be read, the outcome is open: AppcastOutcomeUnknown carries `failure`.
    bool feedHolds(const AppcastChange& change, const std::string& failure);

    AppcastRetryPolicy retryPolicy_;

    std::function<void(bool waiting)> lockWaitNotice_;
};

} // namespace tarvo
