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

/// A feed write that failed without proving by itself that it was not stored. `answered`: the
/// server answered it, so the request is over and a read of the feed tells whether it took
/// effect; without an answer (a timeout, a cut connection) it may still land later.
/// `retryable`: a later try may succeed.
class AppcastWriteFailure : public Error {
public:
    AppcastWriteFailure(const std::string& text, bool answered, bool retryable)
        : Error(text), answered_(answered), retryable_(retryable) {}

    bool answered() const { return answered_; }
    bool retryable() const { return retryable_; }

private:
    bool answered_;
    bool retryable_;
};

/// A change of the feed whose outcome is not known: a write of it got no answer that settles
/// it and no read of the feed could settle it afterwards, so the feed may hold the change, or
/// may still come to. Nothing stored for the change was taken back.
class AppcastOutcomeUnknown : public Error {
public:
    explicit AppcastOutcomeUnknown(const std::string& text) : Error(text) {}
};

} // namespace tarvo
