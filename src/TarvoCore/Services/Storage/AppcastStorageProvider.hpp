#pragma once

#include "Models/S3Configuration.hpp"

#include <filesystem>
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
};

} // namespace tarvo
