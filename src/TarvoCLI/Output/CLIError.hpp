#pragma once

#include "Platform/Error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tarvo {

class ReleaseVersionOverrideError;

/// The command-line program's structured failure: a stable lower-snake-case `code` for scripts
/// and the user-facing `message`, which is also what() and thus what "Error: " is followed by.
class CLIError : public Error {
public:
    CLIError(std::string code, const std::string& message) : Error(message), code_(std::move(code)) {}

    const std::string& code() const { return code_; }
    std::string message() const { return what(); }

    /// The failure of an xcodebuild run whose app needs a provisioning profile, quoting the last
    /// error lines of `details`.
    static CLIError provisioningProfileRequired(const std::string& details);
    /// The archived app kept its own build number or marketing version; explains the Info.plist fix.
    static CLIError buildVersionOverrideIgnored(const ReleaseVersionOverrideError& error);

    bool operator==(const CLIError& other) const {
        return code_ == other.code_ && message() == other.message();
    }

private:
    std::string code_;
};

/// {"code": ..., "message": ...}
void to_json(nlohmann::json& json, const CLIError& error);

} // namespace tarvo
