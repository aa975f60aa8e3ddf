#pragma once

#include "TarvoCLI/Output/CLIError.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tarvo {

struct OutputContext;

/// The one place where a failed release run is reported: every failure becomes exactly one
/// CLIError, printed once in the run's format, after which the command exits with status 1.
namespace ReleaseFailureHandler {

/// What the report of one failure consists of.
struct Report {
    /// Absent for a request of the argument parser to end, which is reported by nothing.
    std::optional<CLIError> error;
    /// The disk-image tools were refused by the system's App Management permission.
    bool appManagementDenied = false;
};

/// The first rule that fits: a CLIError as it is; the parser's exit request silently; APIError
/// ("api_error", "API error: "); KeychainError ("keychain_error", "Key error: "); an export or
/// archive that needs a provisioning profile; the disk-image permission refusal (its own text,
/// no prefix); a change on the service or the feed whose outcome is unknown (its own text, no
/// prefix: it may have been made); anything else "release_failed" with "Release failed: ".
Report classify(const std::exception_ptr& failure);

/// Prints the report of `failure` through `ctx`. In text mode a "missing_argument" error is
/// followed by an empty line and `helpText()`; an interactive text run offers the App
/// Management settings after the permission refusal.
void report(const std::exception_ptr& failure, const OutputContext& ctx,
            const std::function<std::string()>& helpText);

} // namespace ReleaseFailureHandler

} // namespace tarvo
