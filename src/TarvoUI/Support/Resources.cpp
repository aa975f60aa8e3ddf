/*
 * Reads pictures and texts from the resources compiled into the module, which the call to Symbols
 * registers before the first lookup. A missing name gives a null icon or nullopt.
 */
#include "TarvoUI/Support/Resources.hpp"

#include "TarvoUI/Support/Symbols.hpp"

#include <QFile>
#include <QStringDecoder>

namespace tarvo::Resources {

QIcon image(const QString& name) {
    Symbols::fallbackPath(name); // registers the module's resources on first use
    const QString path = ":/images/" + name + ".svg";
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

std::optional<QString> text(const QString& name, const QString& extension) {
    Symbols::fallbackPath(name);
    QFile file(":/" + name + "." + extension);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(file.readAll());
    // Invalid bytes do not stop the decoder, only set its error flag.
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace tarvo::Resources
