/*
 * Appends a full stop or a plural "s" by looking at the last characters or the number alone;
 * irregular plurals are not handled.
 */
#include "Platform/Wording.hpp"

#include <fmt/format.h>

namespace tarvo::wording {

std::string sentence(std::string_view text) {
    std::string_view body = text;
    while (!body.empty() && (body.back() == '"' || body.back() == '\'' || body.back() == ')' ||
                             body.back() == ' ' || body.back() == '\n'))
        body.remove_suffix(1);
    if (body.ends_with(".") || body.ends_with("?") || body.ends_with("!") || body.ends_with("\xE2\x80\xA6"))
        return std::string(text);
    // The stop goes after closing quotes but replaces trailing blanks and line feeds; empty text
    // becomes ".".
    std::string ended(text);
    while (!ended.empty() && (ended.back() == ' ' || ended.back() == '\n'))
        ended.pop_back();
    return ended + ".";
}

std::string counted(double count, std::string_view unit) {
    return fmt::format("{:g} {}{}", count, unit, count == 1.0 ? "" : "s");
}

} // namespace tarvo::wording
