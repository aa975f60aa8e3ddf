#pragma once

// The views module's own pictures, compiled into the program.

#include <QIcon>
#include <QString>

#include <optional>

namespace tarvo::Resources {

/// The image of that name (":/images/<name>.svg"); a null icon for a name that is not there.
QIcon image(const QString& name);

inline QIcon heart() { return image("heart"); }
inline QIcon markdown() { return image("markdown"); }
/// The text resource "<name>.<extension>" as UTF-8; nothing when it is missing or not UTF-8.
std::optional<QString> text(const QString& name, const QString& extension);

/// Marks the "View Licenses" commands.
inline QIcon customCheckmarkSealRectangleStack() { return image("custom.checkmark.seal.rectangle.stack"); }
/// Marks the "Issue License" button.
inline QIcon customCheckmarkSealBadgePlus() { return image("custom.checkmark.seal.badge.plus"); }

} // namespace tarvo::Resources
