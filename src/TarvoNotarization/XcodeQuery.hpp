#pragma once

// One read-only xcodebuild query (a scheme listing, the build settings), raced against the
// query time-out and tried once more when it loses.

#include "Platform/Error.hpp"
#include "Platform/Process.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// What one finished xcodebuild query run gave. A stream is absent only when it could not be
/// collected (it was not UTF-8).
struct QueryOutcome {
    std::optional<std::string> standardError;
    std::optional<std::string> standardOutput;
    Termination terminationStatus;
};

/// xcodebuild did not exit within the query time-out and was killed with its process group.
class QueryTimeout : public Error {
public:
    explicit QueryTimeout(std::chrono::seconds timeout);
    std::chrono::seconds timeout() const { return timeout_; }

private:
    std::chrono::seconds timeout_;
};

class XcodeQuery {
public:
    static constexpr const char* timeoutVariable = "TARVO_XCODEBUILD_QUERY_TIMEOUT";
    static constexpr std::size_t standardErrorLimit = 262144;

    /// The query time-out, read from the environment on every call (60 seconds by default).
    static std::chrono::seconds timeout();

    /// Runs xcodebuild with `arguments`, collecting standard output up to `outputLimit` bytes.
    /// A run that times out is logged and tried exactly once more; a second time-out throws
    /// QueryTimeout. The launcher's other errors pass through without a retry.
    static QueryOutcome run(const std::vector<std::string>& arguments, std::size_t outputLimit);

private:
    static QueryOutcome attempt(const std::vector<std::string>& arguments, std::size_t outputLimit);
};

} // namespace tarvo
