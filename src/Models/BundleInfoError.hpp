#pragma once

#include "Platform/Error.hpp"

#include <string>

namespace tarvo {

/// Why an application bundle's Info.plist could not be read; what() is the user-facing text.
class BundleInfoError : public Error {
public:
    enum class Kind {
        invalidVersion,
        noInfoDictionary,
        unreadableInfoDictionary,
        noName,
        noIdentifer,
        noVersion,
        noVersionString,
        noMinimumSystemVersion
    };

    explicit BundleInfoError(Kind kind);
    static BundleInfoError invalidVersion(std::string version);
    /// An Info.plist that is there but cannot be read as a dictionary; `reason` says why.
    static BundleInfoError unreadableInfoDictionary(const std::string& reason);

    Kind kind() const { return kind_; }
    /// The "CFBundleVersion" text of invalidVersion.
    const std::string& version() const { return version_; }

private:
    BundleInfoError(Kind kind, std::string text, std::string version);

    Kind kind_;
    std::string version_;
};

} // namespace tarvo
