#pragma once

#include "Models/S3Configuration.hpp"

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
    /// Copies one stored package to another name inside the storage.
    virtual void copyToLatest(const std::string& sourceFilename, const std::string& destinationFilename) = 0;
    /// Deletes the object with exactly this full key.
    virtual void deleteBinary(const std::string& key) = 0;
    /// Checks that the storage can be reached.
    virtual void verify() = 0;

    /// How often updateAppcast reads and merges again before it gives up.
    static constexpr int appcastUpdateAttempts = 5;

    /// Reads the feed, makes the new one from it with `change` (nothing: there is no feed yet)
    /// and writes that, as one step against every other writer, so that neither loses the
    /// other's change: the write is made only while the stored feed is still the one read (a
    /// conditional write where the storage has them), under a lock file that other programs of
    /// this user take too (for storage that ignores conditions), and the feed is read back
    /// afterwards and must pass `holds`. When another writer came between, the feed is read and
    /// `change` run again, a few times, before AppcastStorageError::uploadFailed says so. What
    /// `change` throws reaches the caller with nothing written. Returns the feed written.
    std::string updateAppcast(const std::function<std::string(const std::optional<std::string>&)>& change,
                              const std::function<bool(const std::string&)>& holds);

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
    /// meanwhile. By default the write is unconditional.
    virtual bool uploadAppcastIfUnchanged(const std::string& data, const AppcastCopy& read) {
        (void)read;
        uploadAppcast(data);
        return true;
    }
    /// The lock file that every writer of this feed on this computer takes; by default none.
    virtual std::optional<std::filesystem::path> appcastLockFile() const { return std::nullopt; }

private:
    std::function<void(bool waiting)> lockWaitNotice_;
};

} // namespace tarvo
