/*
 * Builds text as a list of pieces that each carry a role, and turns roles into escape codes only
 * when the text is rendered. The same text can therefore go coloured to a terminal, or plain to a
 * file or a width count. The width query stands apart from this: it tells callers how many columns
 * they have before a line wraps.
 */
#include "TarvoCLI/Support/TerminalText.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tarvo {

std::size_t terminalColumns(int descriptor) {
    struct winsize size = {};
    // A terminal may answer with zero columns. That falls back to 80 too, so the result is above
    // zero and collapse() can divide by it.
    if (descriptor >= 0 && ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

namespace {

const char* colorCode(TerminalStyle style) {
    switch (style) {
    case TerminalStyle::plain:
        return nullptr;
    case TerminalStyle::primary:
        return "\x1b[36m";
    case TerminalStyle::muted:
        return "\x1b[2m";
    case TerminalStyle::danger:
        return "\x1b[31m";
    case TerminalStyle::success:
        return "\x1b[32m";
    case TerminalStyle::warning:
        return "\x1b[33m";
    case TerminalStyle::command:
        return "\x1b[1;36m";
    case TerminalStyle::bold:
        return "\x1b[1m";
    }
    return nullptr;
}

} // namespace

TerminalText& TerminalText::append(std::string text, TerminalStyle style) {
    // Empty text adds no piece, so rendering never writes a colour code and a reset around
    // nothing.
    if (!text.empty())
        components_.push_back({std::move(text), style});
    return *this;
}

TerminalText& TerminalText::operator<<(const TerminalText& other) {
    components_.insert(components_.end(), other.components_.begin(), other.components_.end());
    return *this;
}

std::string TerminalText::render(bool color) const {
    std::string result;
    for (const auto& component : components_) {
        const char* code = color ? colorCode(component.style) : nullptr;
        if (code != nullptr)
            result += code;
        result += component.text;
        // Each coloured piece ends with its own reset, so its style cannot run into the next: a
        // cyan "?" followed by a plain space leaves the space unstyled.
        if (code != nullptr)
            result += "\x1b[0m";
    }
    return result;
}

TerminalText primary(std::string text) { return {std::move(text), TerminalStyle::primary}; }
TerminalText muted(std::string text) { return {std::move(text), TerminalStyle::muted}; }
TerminalText danger(std::string text) { return {std::move(text), TerminalStyle::danger}; }
TerminalText success(std::string text) { return {std::move(text), TerminalStyle::success}; }
TerminalText warning(std::string text) { return {std::move(text), TerminalStyle::warning}; }
TerminalText command(std::string text) { return {std::move(text), TerminalStyle::command}; }
TerminalText bold(std::string text) { return {std::move(text), TerminalStyle::bold}; }

} // namespace tarvo
