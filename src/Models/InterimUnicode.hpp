#pragma once

// Interim stand-in for the platform's Unicode helpers, holding only what the data model uses.
// It is replaced by Platform/Unicode.hpp once that is available.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::unicode {

/// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view text);
/// Unicode white space and line breaks removed from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
/// Canonical decomposition.
std::string nfd(std::string_view text);
/// Combining marks (general category M) removed.
std::string removingCombiningMarks(std::string_view text);
/// Locale-independent lower-case mapping.
std::string lowercased(std::string_view text);

} // namespace tarvo::unicode
