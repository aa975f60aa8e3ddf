/*
 * Turns a symbol name into an icon or a one-colour picture. The table gives the theme's name for
 * it; icon asks the desktop's theme first and falls back to the drawing in the resources, whose
 * path also triggers their registration. tinted takes that icon at a size and passes it to
 * tintedPixmap, which needs only the picture's alpha.
 */
#include "TarvoUI/Support/Symbols.hpp"

#include <QFile>
#include <QPainter>

#include <map>

// Resources of a static library are registered by hand, once, before their first use.
static void registerSymbolDrawings() { Q_INIT_RESOURCE(TarvoUI); }

namespace tarvo::Symbols {

namespace {

// Several symbols share a theme name ("checkmark.seal" and "checkmark.seal.fill" both give
// "security-high"), so the table cannot be read backwards. The fallback drawings are therefore
// looked up by the symbol's name, not the theme's.
const std::map<QString, QString>& table() {
    static const std::map<QString, QString> names{
        {"document.on.document.fill", "edit-copy"},
        {"1.circle.fill", "tarvo-step-1"},
        {"2.circle.fill", "tarvo-step-2"},
        {"3.circle.fill", "tarvo-step-3"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"checkmark.seal.fill", "security-high"},
        {"doc.fill", "text-x-generic"},
        {"hammer.fill", "applications-engineering"},
        {"key.horizontal", "dialog-password"},
        {"shippingbox.fill", "package-x-generic"},
        {"terminal.fill", "utilities-terminal"},
        {"wrench.and.screwdriver", "applications-development"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"checkmark", "object-select"},
        {"circle.dashed", "process-working"},
        {"eye.fill", "view-visible"},
        {"eye.slash.fill", "view-hidden"},
        {"questionmark.circle", "help-about"},
        {"app.dashed", "image-missing"},
        {"app.fill", "application-x-executable"},
        {"apple.terminal", "utilities-terminal"},
        {"arrow.trianglehead.2.clockwise", "view-refresh"},
        {"chart.bar", "office-chart-bar"},
        {"checkmark.seal", "security-high"},
        {"chevron.up.chevron.down", "pan-down"},
        {"document.on.document", "edit-copy"},
        {"externaldrive", "drive-harddisk"},
        {"gearshape", "preferences-system"},
        {"key.2.on.ring", "dialog-password"},
        {"plus", "list-add"},
        {"plus.app", "document-new"},
        {"safari", "web-browser"},
        {"server.rack", "network-server"},
        {"shippingbox", "package-x-generic"},
        {"square.and.arrow.down", "document-save"},
        {"trash", "user-trash"},
        {"xmark", "window-close"},
        {"xmark.circle", "dialog-cancel"},
        {"xmark.circle.fill", "dialog-error"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"arrow.down", "go-down"},
        {"arrow.up", "go-up"},
        {"link", "insert-link"},
        {"hourglass", "appointment-soon"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"externaldrive.fill", "drive-harddisk"},
        {"hammer", "applications-development"},
        {"folder.badge.gearshape", "folder"},
        {"doc.badge.gearshape", "text-x-generic"},
        {"person.text.rectangle", "x-office-address-book"},
        {"line.3.horizontal.decrease.circle", "view-filter"},
        {"ellipsis.circle", "view-more"},
        {"key.slash", "security-low"},
    };
    return names;
}

} // namespace

QString themeName(const QString& systemName) {
    auto found = table().find(systemName);
    return found == table().end() ? QString() : found->second;
}

std::vector<QString> knownNames() {
    std::vector<QString> names;
    for (const auto& [name, theme] : table())
        names.push_back(name);
    return names;
}

QString fallbackPath(const QString& systemName) {
    // A static local is initialised once, even when several threads arrive together, so the
    // registration is not repeated on later calls.
    static const bool registered = (registerSymbolDrawings(), true);
    (void)registered;
    return ":/symbols/" + systemName + ".svg";
}

QIcon icon(const QString& systemName) {
    const QString theme = themeName(systemName);
    // A name outside the table ends here, without a look at the drawings: a new symbol needs a
    // table entry as well as its file.
    if (theme.isEmpty())
        return {};
    if (QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    return QIcon(fallbackPath(systemName));
}

QPixmap tinted(const QString& systemName, int size, const QColor& color) {
    return tintedPixmap(icon(systemName).pixmap(size, size), color);
}

} // namespace tarvo::Symbols

namespace tarvo {

QPixmap tintedPixmap(const QPixmap& picture, const QColor& color) {
    if (picture.isNull())
        return picture;
    QPixmap tinted(picture.size());
    // At a ratio of 2, a picture of 32 by 32 pixels is drawn as 16 by 16 units. The copy needs the
    // same ratio for the drawing at (0, 0) to cover it exactly.
    tinted.setDevicePixelRatio(picture.devicePixelRatio());
    // A new pixmap's content is undefined until it is filled, and the alpha left here decides
    // where the colour goes.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, picture);
    // SourceIn scales the new colour by the alpha already painted: an opaque pixel takes it fully,
    // a half transparent one at half strength, and a clear one stays clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    return tinted;
}

} // namespace tarvo
