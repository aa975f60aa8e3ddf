#include "TarvoNotarization/ToolRun.hpp"

namespace tarvo {

CollectedRun runDeveloperTool(DeveloperTool tool, std::vector<std::string> arguments,
                              const OutputLimits& limits, std::optional<std::string> input,
                              std::optional<MonotonicClock::duration> timeout) {
    ProcessRequest request;
    request.executable = DeveloperTools::path(tool);
    request.arguments = std::move(arguments);
    // An absent input gives the child /dev/null, which reads as empty, as the tools expect.
    request.input = std::move(input);
    request.timeout = timeout;
    return Process::collect(request, limits);
}

std::string firstCollected(std::initializer_list<const std::optional<std::string>*> streams,
                           const std::string& fallback) {
    for (const auto* stream : streams)
        if (stream->has_value())
            return **stream;
    return fallback;
}

} // namespace tarvo
