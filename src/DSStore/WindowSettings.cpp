/*
 * Reads a Finder window's settings out of a property list dictionary into optional fields, writes
 * them back under the same keys, and compares two sets. The window frame stays in the settings as
 * its raw text and is parsed only on request, so text that makes no frame still survives a read
 * and a write. Parsing goes from the text through a tolerant number scanner to a frame, which
 * needs exactly four numbers. A new field has to be added to the reader, the writer and the
 * comparison alike, since each lists the fields by hand.
 */
#include "DSStore/WindowSettings.hpp"

#include "DSStore/PlistReadings.hpp"
#include "DSStore/PlistWritings.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

namespace tarvo::dsstore {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The length of the decimal number at the start of `text`, or 0 when none starts there.
std::size_t numberLength(std::string_view text) {
    // Takes an optional sign, digits with at most one point, then an exponent. "-12.5e3}" gives 7,
    // and "1.2.3" gives 3, which leaves ".3" to be read as a number of its own.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    // A lone sign or point is no number, while "5." and ".5" both pass because digits are counted
    // on either side of the point.
    if (digits == 0)
        return 0;
    // The exponent is tried with a second index and taken only when a digit follows it, so "5e"
    // and "5e+" both give length 1.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

// Each turn drops separators, then takes one number or discards one character, so the text shrinks
// every time and the loop ends. "{{0, 25}, {800, 600}}" gives 0, 25, 800, 600.
std::vector<double> windowFrameNumbers(const std::string& text) {
    std::vector<double> numbers;
    std::string_view rest(text);
    while (true) {
        while (!rest.empty() && std::strchr("{}, ", rest.front()) != nullptr && rest.front() != '\0')
            rest.remove_prefix(1);
        if (rest.empty())
            break;
        std::size_t length = numberLength(rest);
        // Stray characters are skipped rather than refused: "x10" gives 10, and "--5" gives -5
        // once the first sign is dropped.
        if (length == 0) {
            rest.remove_prefix(1);
            continue;
        }
        std::string_view number = rest.substr(0, length);
        // std::from_chars takes a leading minus but no plus. Only the view `number` is shortened;
        // `length` still counts the sign, so `rest` moves past the whole number.
        if (number.front() == '+')
            number.remove_prefix(1);
        double value = 0;
        auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        // A number beyond the double range still counts, as the nearest infinity.
        if (result.ec == std::errc::result_out_of_range)
            value = number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
        numbers.push_back(value);
        rest.remove_prefix(length);
    }
    return numbers;
}

std::optional<WindowSettings::WindowFrame> WindowSettings::WindowFrame::fromString(const std::string& text) {
    auto numbers = windowFrameNumbers(text);
    // The count is the only check. Brace positions do not matter, so "0 25 800 600" is a frame
    // too, while empty text or a fifth number gives none.
    if (numbers.size() != 4)
        return std::nullopt;
    return WindowFrame{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string WindowSettings::WindowFrame::stringValue() const {
    // Doubled braces are fmt's escape for a literal one, so 0, 25, 800.5, 600 becomes "{{0, 25},
    // {800.5, 600}}". Fifteen digits can round a double: 0.1 + 0.2 is written as 0.3.
    return fmt::format("{{{{{:.15g}, {:.15g}}}, {{{:.15g}, {:.15g}}}}}", originX, originY, width, height);
}

std::optional<WindowSettings> WindowSettings::fromPropertyList(const PlistValue& plistValue) {
    const PlistValue::Dictionary* dictionary = plistValue.asDictionary();
    if (!dictionary)
        return std::nullopt;
    using namespace readings;
    WindowSettings settings;
    readKey(*dictionary, "WindowBounds", settings.windowBounds, text);
    readKey(*dictionary, "SidebarWidth", settings.sidebarWidth, number);
    readKey(*dictionary, "ShowSidebar", settings.showSidebar, boolean);
    readKey(*dictionary, "ShowToolbar", settings.showToolbar, boolean);
    readKey(*dictionary, "ShowStatusBar", settings.showStatusBar, boolean);
    // The key has a lower-case b in "Pathbar", unlike the field, and must match the spelling used
    // in plistValue().
    readKey(*dictionary, "ShowPathbar", settings.showPathBar, boolean);
    readKey(*dictionary, "ViewStyle", settings.viewStyle, text);
    readKey(*dictionary, "TargetURL", settings.targetURL, text);
    readKey(*dictionary, "TargetPath", settings.targetPath, textList);
    return settings;
}

PlistValue WindowSettings::plistValue() const {
    using writings::writeKey;
    // Starts from an empty dictionary, so keys that fromPropertyList() does not read are not
    // carried over from the source list.
    PlistValue::Dictionary d;
    writeKey(d, "WindowBounds", windowBounds);
    writeKey(d, "SidebarWidth", sidebarWidth);
    writeKey(d, "ShowSidebar", showSidebar);
    writeKey(d, "ShowToolbar", showToolbar);
    writeKey(d, "ShowStatusBar", showStatusBar);
    writeKey(d, "ShowPathbar", showPathBar);
    writeKey(d, "ViewStyle", viewStyle);
    writeKey(d, "TargetURL", targetURL);
    if (!targetPath.empty()) {
        PlistValue::Array path;
        for (const auto& component : targetPath)
            path.push_back(PlistValue::string(component));
        d.insert_or_assign("TargetPath", PlistValue::array(std::move(path)));
    }
    return PlistValue::dictionary(std::move(d));
}

// Empty in two cases: no text is stored, or the stored text does not hold four numbers. Check
// `windowBounds` itself to tell them apart.
std::optional<WindowSettings::WindowFrame> WindowSettings::windowBoundsValue() const {
    if (!windowBounds)
        return std::nullopt;
    return WindowFrame::fromString(*windowBounds);
}

void WindowSettings::setWindowBoundsValue(const std::optional<WindowFrame>& frame) {
    // Passing no frame removes the stored text; passing one replaces it with the normal form,
    // whatever spelling it had before.
    windowBounds = frame ? std::optional<std::string>(frame->stringValue()) : std::nullopt;
}

bool operator==(const WindowSettings& a, const WindowSettings& b) {
    // Equal sizes are settled first because the loop indexes both paths by the length of the
    // first.
    if (a.targetPath.size() != b.targetPath.size())
        return false;
    for (std::size_t i = 0; i < a.targetPath.size(); ++i)
        if (!readings::sameText(a.targetPath[i], b.targetPath[i]))
            return false;
    // An absent optional differs from a present one, so a missing "ShowSidebar" is not equal to
    // one set to false. Frames are compared as stored text, not as parsed numbers.
    return readings::sameText(a.windowBounds, b.windowBounds) && a.sidebarWidth == b.sidebarWidth &&
           a.showSidebar == b.showSidebar && a.showToolbar == b.showToolbar &&
           a.showStatusBar == b.showStatusBar && a.showPathBar == b.showPathBar &&
           readings::sameText(a.viewStyle, b.viewStyle) && readings::sameText(a.targetURL, b.targetURL);
}

} // namespace tarvo::dsstore
