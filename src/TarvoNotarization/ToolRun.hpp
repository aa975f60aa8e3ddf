#pragma once

// How this module runs Apple's tools: by the absolute path DeveloperTools gives, with the
// arguments as separate argv elements (never through a shell), the caller's environment and
// working directory, and secrets only ever on standard input.

#include "Platform/DeveloperTools.hpp"
#include "Platform/Process.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// Runs `tool` to its end and collects both streams within `limits`. With no `input`, standard
/// input is empty. With a `timeout`, a tool still running then is killed and the run fails with
/// ProcessError::Kind::timedOut. The launcher's own failures (ProcessError) pass through.
CollectedRun runDeveloperTool(DeveloperTool tool, std::vector<std::string> arguments,
                              const OutputLimits& limits, std::optional<std::string> input = std::nullopt,
                              std::optional<MonotonicClock::duration> timeout = std::nullopt);

/// The first stream that was collected (an empty text counts), else `fallback`. The order of
/// the streams is each operation's own.
std::string firstCollected(std::initializer_list<const std::optional<std::string>*> streams,
                           const std::string& fallback = "Unknown error");

} // namespace tarvo
