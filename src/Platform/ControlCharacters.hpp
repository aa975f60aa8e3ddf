#pragma once

// Cleaning of text that comes from data before it is shown: on a terminal, in a window or in a
// message.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo {

/// Removes terminal control characters (C0 and C1 controls, DEL, escape sequences) from text
/// that comes from data, so a name cannot move the cursor or recolour the screen. Tabs and
/// line feeds are kept only when `keepLineBreaks` is set.
std::string sanitizeForTerminal(std::string_view text, bool keepLineBreaks = false);

/// The length in bytes of the C1 control (U+0080..U+009F) or bidirectional control (U+061C,
/// U+200E/F, U+202A..E, U+2066..9) that begins at `at` in UTF-8 `text`; 0 when none does. Both are
/// invisible and change what a terminal shows of the text after them.
std::size_t invisibleControlLength(std::string_view text, std::size_t at);

} // namespace tarvo
