/*
 * Turns hexadecimal text into a QColor and supplies the fixed colours of cards, dividers and
 * secondary buttons. fromHex brings the text to an even count of at most eight characters, reads
 * the digits into one number, and lets the character count decide how its bytes map to channels.
 */
#include "TarvoUI/Kit/Color.hpp"

#include "Platform/Unicode.hpp"

#include <QTextBoundaryFinder>

#include <string>
#include <vector>

namespace tarvo::Color {

QColor fromHex(const QString& text) {
    QString hex = QString::fromStdString(trimmingWhitespaceAndNewlines(text.toStdString()));
    if (hex.startsWith('#'))
        hex.remove(0, 1);
    // Characters are counted as a reader sees them.
    std::vector<std::string> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, hex);
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end)
        characters.push_back(hex.mid(start, end - start).toStdString());
    // An odd count repeats the last character: "abc" becomes "abcc", read below as grey 0xab with
    // alpha 0xcc.
    if (characters.size() % 2 == 1)
        characters.push_back(characters.back());
    if (characters.size() > 8)
        characters.resize(8);
    std::string kept;
    for (const std::string& character : characters)
        kept += character;

    std::size_t at = 0;
    if (kept.size() >= 2 && kept[0] == '0' && (kept[1] == 'x' || kept[1] == 'X'))
        at = 2;
    unsigned long long value = 0;
    for (; at < kept.size() && std::isxdigit(static_cast<unsigned char>(kept[at])); ++at)
        value =
            value * 16 + static_cast<unsigned long long>(std::stoi(std::string(1, kept[at]), nullptr, 16));

    auto byte = [&](int shift) { return static_cast<int>((value >> shift) & 0xff); };
    // The count is even and at most 8 by now, so the default is reached only by empty text, which
    // gives white.
    switch (characters.size()) {
    case 2:
        return QColor(byte(0), byte(0), byte(0));
    case 4:
        return QColor(byte(8), byte(8), byte(8), byte(0));
    case 6:
        return QColor(byte(16), byte(8), byte(0));
    case 8:
        return QColor(byte(24), byte(16), byte(8), byte(0));
    default:
        return QColor(255, 255, 255);
    }
}

namespace {
QColor grey(double level) { return QColor::fromRgbF(float(level), float(level), float(level)); }
} // namespace

QColor cardFill() { return QColor::fromRgbF(0.17f, 0.17f, 0.16f); }
QColor cardOutline() { return grey(0.23); }
// Darker than the card fill (0.13 against about 0.17), while dividerLight at 0.24 is lighter; the
// contrast makes the pair look engraved.
QColor dividerDark() { return grey(0.13); }
QColor dividerLight() { return grey(0.24); }
QColor secondaryButtonFill() { return QColor(0x63, 0x63, 0x66); }

} // namespace tarvo::Color
