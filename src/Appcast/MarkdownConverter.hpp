#pragma once

#include <string>
#include <string_view>

namespace tarvo {

/// Release notes from Markdown (GitHub's dialect: tables, strikethrough, autolinks, task
/// lists) to HTML. Raw HTML passes through unchanged, so notes that are already HTML (read
/// back from a feed) convert to themselves.
class MarkdownConverter {
public:
    std::string html(std::string_view markdown) const;
};

} // namespace tarvo
