#pragma once

// Unicode text operations on UTF-8 strings: normalization, folding, counting user-perceived
// characters, UTF-16 conversion, trimming and the orders in which names are sorted.
//
// The operations that return text read ill-formed UTF-8 as U+FFFD; only the conversions refuse
// it, because there a silent repair would change bytes that are written to a file.

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// Canonical composition (NFC) and canonical decomposition (NFD).
std::string toNfc(std::string_view text);
std::string toNfd(std::string_view text);

/// Decomposes canonically and drops every combining mark (general category M): "é" and
/// "e" + U+0301 both give "e". The result is in NFD.
std::string removingCombiningMarks(std::string_view text);

/// Full Unicode case folding for caseless matching: "Straße" gives "strasse".
std::string caseFolded(std::string_view text);

/// Lower case by the locale-independent Unicode mapping: "Straße" gives "straße".
std::string lowercased(std::string_view text);

/// Number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view text);

/// Columns the text takes on a terminal: two for wide and full-width characters (CJK, most
/// emoji), none for combining marks, format and control characters, one for the rest.
std::size_t displayWidth(std::string_view text);

/// The longest beginning of `text` that takes at most `columns` columns, cut between
/// characters, never inside one (combining marks stay with their base).
std::string prefixFittingWidth(std::string_view text, std::size_t columns);

/// Absent for ill-formed UTF-8 (stray or truncated sequences, overlong forms, encoded surrogates).
std::optional<std::u16string> utf8ToUtf16(std::string_view text);
/// Absent for UTF-16 with an unpaired surrogate.
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

/// Removes white space and line breaks (the Unicode White_Space property: spaces of every
/// width, tabs, CR, LF, NEL, line and paragraph separators) from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

/// Order for lists of names shown to the user: the collation of the user's locale, letter case
/// ignored, runs of digits compared by their numeric value ("App 9" before "App 10").
std::weak_ordering localizedNumericCompare(std::string_view a, std::string_view b);

/// Order that ignores letter case and diacritics: both texts decomposed, case folded and
/// stripped of combining marks, then compared by UTF-16 code units. "A", "a" and "á" compare
/// equal.
std::weak_ordering compareIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

} // namespace tarvo
