/*
 * Decides in one pass whether the text needs quoting, then copies or quotes it.
 */
#include "Platform/ShellQuote.hpp"

namespace tarvo {

std::string shellQuoted(std::string_view text) {
    auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '.' || c == '_' || c == '-' || c == '+' || c == ',';
    };
    // Empty text becomes '', since unquoted it would vanish as a word.
    bool safe = !text.empty();
    for (char c : text)
        safe = safe && plain(c);
    if (safe)
        return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        // No escape works inside single quotes, so close, add \' and reopen: it's gives 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    return quoted + "'";
}

} // namespace tarvo
