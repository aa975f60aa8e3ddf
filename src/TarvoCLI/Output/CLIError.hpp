#pragma once

#include "Platform/Error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <string>
#include <string_view>

namespace tarvo {

class ReleaseVersionOverrideError;

/// The command-line program's structured failure: a stable lower-snake-case `code` for scripts
/// and the user-facing `message`, which is also what() and thus what "Error: " is followed by.
class CLIError : public Error {
public:
    /// Every code the program reports: scripts match them, so the list is fixed.
    static constexpr std::array<std::string_view, 12> codes = {"api_error",
                                                               "app_not_configured",
                                                               "build_version_override_ignored",
                                                               "confirmation_required",
                                                               "invalid_argument",
                                                               "keychain_error",
                                                               "missing_argument",
                                                               "not_authenticated",
                                                               "notarization_not_configured",
                                                               "provisioning_profile_required",
                                                               "release_failed",
                                                               "signing_key_not_found"};

    /// One of `codes`, checked when the program is compiled: a code outside the list does not build.
    class Code {
    public:
        consteval Code(const char* text) : text_(text) {
            bool known = false;
            for (std::string_view code : codes)
                known = known || code == text_;
            if (!known)
                throw "not one of CLIError::codes";
        }

    private:
        friend class CLIError;
        std::string_view text_;
    };

    CLIError(Code code, const std::string& message) : Error(message), code_(code.text_) {}
    /// `message` under the code of `other`.
    CLIError(const CLIError& other, const std::string& message) : Error(message), code_(other.code_) {}
    CLIError(const CLIError&) = default;
    CLIError& operator=(const CLIError&) = default;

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
