#pragma once

// Small rules of English for texts built from parts: one full stop at a sentence's end, and
// "1 second" against "2 seconds".

#include <string>
#include <string_view>

namespace tarvo::wording {

/// `text` ending as a sentence: a full stop is added unless it already ends with one, a
/// question or exclamation mark, or an ellipsis (closing quotes and brackets looked past).
std::string sentence(std::string_view text);

/// `count` followed by `unit`, with an "s" unless the count is exactly one: "1 second",
/// "0.5 seconds", "3 times". Counts are written as fmt's {:g} writes them.
std::string counted(double count, std::string_view unit);

} // namespace tarvo::wording
