#pragma once

// The views name the system symbols of the original design ("checkmark.circle.fill"); each maps
// to a freedesktop icon name, with a drawing of our own in the resources for desktops whose icon
// theme lacks it, so the program looks the same everywhere.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <vector>

namespace tarvo {

namespace Symbols {

/// The icon of a system symbol: the theme's icon when the theme has it, else our drawing, else a
/// null icon for a name that is not in the table.
QIcon icon(const QString& systemName);
/// The freedesktop name a symbol maps to, or empty when it is not in the table.
QString themeName(const QString& systemName);
/// Every symbol in the table.
std::vector<QString> knownNames();
/// The resource path of our drawing of a symbol (":/symbols/<name>.svg"). The first call registers
/// the module's compiled-in resources.
QString fallbackPath(const QString& systemName);
/// A symbol at `size` in one colour: its shape filled with `color` (the symbols are drawn as
/// masks, the way the views tint them).
QPixmap tinted(const QString& systemName, int size, const QColor& color);

} // namespace Symbols

/// `picture`'s shape filled with `color`, its transparency kept.
QPixmap tintedPixmap(const QPixmap& picture, const QColor& color);
} // namespace tarvo
