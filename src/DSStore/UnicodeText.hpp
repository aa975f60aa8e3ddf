#pragma once

// The few Unicode operations the store needs on file names and texts. Texts are UTF-8 in
// memory and UTF-16 big-endian in the file.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::dsstore::unicode {

/// UTF-8 to UTF-16; absent when the text is not well-formed UTF-8.
std::optional<std::u16string> toUtf16(std::string_view utf8);
/// UTF-16 to UTF-8; absent for an unpaired surrogate.
std::optional<std::string> toUtf8(std::u16string_view utf16);

/// The canonical decomposition (NFD): two texts are canonically equivalent exactly when
/// these forms are equal.
std::string canonicalForm(std::string_view utf8);

/// The key that orders file names the way Finder does: the decomposed text with its
/// combining marks removed and its case folded, compared code unit by code unit.
std::u16string orderKey(std::string_view utf8);

} // namespace tarvo::dsstore::unicode
