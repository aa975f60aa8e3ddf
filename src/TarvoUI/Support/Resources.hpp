#pragma once

// The views module's own pictures, compiled into the program.

#include <QIcon>
#include <QString>

namespace tarvo::Resources {

/// The image of that name (":/images/<name>.svg"); a null icon for a name that is not there.
QIcon image(const QString& name);

inline QIcon heart() { return image("heart"); }
inline QIcon markdown() { return image("markdown"); }
/// Marks the "View Licenses" commands.
inline QIcon customCheckmarkSealRectangleStack() { return image("custom.checkmark.seal.rectangle.stack"); }
/// Marks the "Issue License" button.
inline QIcon customCheckmarkSealBadgePlus() { return image("custom.checkmark.seal.badge.plus"); }

} // namespace tarvo::Resources
