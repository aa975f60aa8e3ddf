#include "TarvoUI/Support/Resources.hpp"

#include "TarvoUI/Support/Symbols.hpp"

#include <QFile>

namespace tarvo::Resources {

QIcon image(const QString& name) {
    Symbols::fallbackPath(name); // registers the module's resources on first use
    const QString path = ":/images/" + name + ".svg";
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace tarvo::Resources
