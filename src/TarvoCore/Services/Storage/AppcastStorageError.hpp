#pragma once

#include "Platform/Error.hpp"
#include "Platform/Url.hpp"

#include <string>

namespace tarvo {

/// The failures of a self-hosted app's feed and package storage, each a fixed prefix and its
/// payload.
class AppcastStorageError : public Error {
public:
    enum class Kind {
        copyFailed,
        deleteFailed,
        directoryCreationFailed,
        downloadFailed,
        fileNotFound,
        uploadFailed
    };

    static AppcastStorageError copyFailed(const std::string& message);
    static AppcastStorageError deleteFailed(const std::string& message);
    static AppcastStorageError directoryCreationFailed(const std::string& message);
    static AppcastStorageError downloadFailed(const std::string& message);
    /// "File not found: " and the URL's path.
    static AppcastStorageError fileNotFound(const Url& url);
    static AppcastStorageError uploadFailed(const std::string& message);

    Kind kind() const { return kind_; }

private:
    AppcastStorageError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
};

} // namespace tarvo
