#pragma once

#include "Platform/ControlCharacters.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// The roles text plays on the terminal; each becomes a colour when colour is on.
enum class TerminalStyle { plain, primary, muted, danger, success, warning, command, bold };

/// Styled text built from components: `TerminalText() << "Saved " << primary(name)`.
class TerminalText {
public:
    struct Component {
        std::string text;
        TerminalStyle style = TerminalStyle::plain;
    };

    TerminalText() = default;
    TerminalText(std::string text, TerminalStyle style = TerminalStyle::plain) {
        append(std::move(text), style);
    }
    TerminalText(const char* text) : TerminalText(std::string(text)) {}

    TerminalText& append(std::string text, TerminalStyle style = TerminalStyle::plain);
    TerminalText& operator<<(const TerminalText& other);
    TerminalText& operator<<(std::string text) { return append(std::move(text)); }
    TerminalText& operator<<(const char* text) { return append(text); }

    /// The text with ANSI colours (when `color`) and without them otherwise.
    std::string render(bool color) const;
    /// The text without any styling.
    std::string plain() const { return render(false); }
    const std::vector<Component>& components() const { return components_; }

private:
    std::vector<Component> components_;
};

TerminalText primary(std::string text);
TerminalText muted(std::string text);
TerminalText danger(std::string text);
TerminalText success(std::string text);
TerminalText warning(std::string text);
TerminalText command(std::string text);
TerminalText bold(std::string text);

/// The width of the terminal on `descriptor` in columns; 80 when it is not a terminal or does
/// not say.
std::size_t terminalColumns(int descriptor);

} // namespace tarvo
