#pragma once

#include <QColor>
#include <QString>

namespace tarvo {

namespace Color {

/// A colour from hexadecimal text: "RR" grey, "RRAA" grey with opacity, "RRGGBB", "RRGGBBAA"
/// (opacity last). White space around it and one leading "#" are ignored, an odd count of
/// characters repeats the last one, only the first eight count, and reading stops at the first
/// character that is not a hexadecimal digit (0 when there is none). Never fails: text with no
/// characters left is white.
QColor fromHex(const QString& text);

/// The fixed greys of the cards and dividers.
QColor cardFill();
QColor cardOutline();
QColor dividerDark();
QColor dividerLight();

/// The fill of a header button that is not the step forward ("Cancel" beside "Retry").
QColor secondaryButtonFill();

} // namespace Color
} // namespace tarvo
