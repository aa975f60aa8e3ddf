/*
 * Maps output formats to their names and back; parsing compares against toString for each listed
 * format, so a new one needs both a list entry and its own spelling.
 */
#include "TarvoCLI/Output/OutputFormat.hpp"

namespace tarvo {

std::string toString(OutputFormat format) { return format == OutputFormat::json ? "json" : "text"; }

std::optional<OutputFormat> outputFormatFromString(std::string_view text) {
    for (auto format : allOutputFormats())
        if (toString(format) == text)
            return format;
    return std::nullopt;
}

const std::vector<OutputFormat>& allOutputFormats() {
    static const std::vector<OutputFormat> formats = {OutputFormat::text, OutputFormat::json};
    return formats;
}

} // namespace tarvo
