#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// How a command prints: styled text for people or one JSON value per line for scripts.
enum class OutputFormat { text, json };

std::string toString(OutputFormat format);
/// Only the exact raw values "text" and "json".
std::optional<OutputFormat> outputFormatFromString(std::string_view text);
const std::vector<OutputFormat>& allOutputFormats();

} // namespace tarvo
