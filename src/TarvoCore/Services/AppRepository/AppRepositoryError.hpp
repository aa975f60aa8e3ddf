#pragma once

#include "Platform/Error.hpp"
#include "Platform/Uuid.hpp"

#include <exception>
#include <string>

namespace tarvo {

/// The failures of an app repository.
class AppRepositoryError : public Error {
public:
    enum class Kind { appNotFound, networkError, storageError };

    /// "App not found: " and the UUID in upper case.
    static AppRepositoryError appNotFound(const Uuid& id);
    /// "Network error: " and the error's own text.
    static AppRepositoryError networkError(const std::exception& error);
    static AppRepositoryError storageError(const std::string& message);

    Kind kind() const { return kind_; }
    /// The app of appNotFound.
    const Uuid& id() const { return id_; }

private:
    AppRepositoryError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
    Uuid id_;
};

} // namespace tarvo
