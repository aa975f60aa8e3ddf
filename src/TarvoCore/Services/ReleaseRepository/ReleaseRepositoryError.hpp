#pragma once

#include "Platform/Error.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace tarvo {

/// The failures of a release repository.
class ReleaseRepositoryError : public Error {
public:
    enum class Kind { releaseNotFound, networkError, parseError };

    /// "Release not found: 1.2.3 (45)".
    static ReleaseRepositoryError releaseNotFound(std::int64_t version,
                                                  const std::string& shortVersionString);
    /// "Network error: " and the error's own text.
    static ReleaseRepositoryError networkError(const std::exception& error);
    static ReleaseRepositoryError parseError(const std::string& message);

    Kind kind() const { return kind_; }
    /// The build number and version text of releaseNotFound.
    std::int64_t version() const { return version_; }
    const std::string& shortVersionString() const { return shortVersionString_; }

private:
    ReleaseRepositoryError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
    std::int64_t version_ = 0;
    std::string shortVersionString_;
};

} // namespace tarvo
