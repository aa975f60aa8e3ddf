#pragma once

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

/// Removes terminal control characters (C0 and C1 controls, DEL, escape sequences) from text
/// that comes from data, so a name cannot move the cursor or recolour the screen. Tabs and
/// line feeds are kept only when `keepLineBreaks` is set.
std::string sanitizeForTerminal(std::string_view text, bool keepLineBreaks = false);

/// The length in bytes of the C1 control (U+0080..U+009F) or bidirectional control (U+061C,
/// U+200E/F, U+202A..E, U+2066..9) that begins at `at` in UTF-8 `text`; 0 when none does. Both are
/// invisible and change what a terminal shows of the text after them.
std::size_t invisibleControlLength(std::string_view text, std::size_t at);

} // namespace tarvo
