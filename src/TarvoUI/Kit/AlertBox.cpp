#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/TypedText.hpp"

#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace tarvo {

namespace {

const QChar wordJoiner(0x2060), breakHere(0x200b);

/// The widest an alert's message may grow on `screen`: the width a message box allows itself
/// there (past it, the box cuts its text anywhere), less the box's own margins.
int widestMessage(const QScreen* screen) {
    const int available = screen ? screen->availableGeometry().width() : 1024;
    const int boxLimit = available <= 1024 ? available : std::min(available - 480, 1000);
    return std::max(alertMessageWidth, boxLimit - 80);
}

/// `text` kept whole but for a break after each "/" of its path (after the scheme's "//" and
/// its leading "/"), for an address too wide for one line.
QString brokenAtSlashes(const QString& text) {
    const qsizetype scheme = text.indexOf("://");
    const qsizetype path = scheme < 0 ? 1 : scheme + 3;
    QString kept;
    kept.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        kept.append(text[i]);
        if (i + 1 >= text.size())
            break;
        if (text[i] == '/' && i >= path && text[i + 1] != '/')
            kept.append(breakHere);
        else if (!text[i].isSpace() && !text[i].isHighSurrogate())
            kept.append(wordJoiner);
    }
    return kept;
}

/// Each web address (scheme://…) and path (a word starting with "/" or "~/") of `message`, given
/// by its place and length.
template <typename Each> void forEachAddress(const QString& message, Each each) {
    static const QRegularExpression address(R"((?:[A-Za-z][A-Za-z0-9+.-]*://|(?<!\S)~?/)\S+)");
    for (QRegularExpressionMatchIterator found = address.globalMatch(message); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        each(match.capturedStart(), match.capturedLength());
    }
}

/// `message` with its addresses kept whole (`whole`, or `tooWide` for one wider than `widest`
/// by `metrics`), and the width its longest address asks for in `needed`.
QString withAddresses(const QString& message, const QFontMetrics* metrics, int widest, int* needed) {
    QString kept;
    qsizetype from = 0;
    forEachAddress(message, [&](qsizetype start, qsizetype length) {
        const QString address = message.mid(start, length);
        const int width = metrics ? metrics->horizontalAdvance(address) : 0;
        kept += message.mid(from, start - from);
        kept += width <= widest ? keptWhole(address) : brokenAtSlashes(address);
        if (needed)
            *needed = std::max(*needed, std::min(width, widest));
        from = start + length;
    });
    return kept + message.mid(from);
}

} // namespace

QMessageBox* alertBox(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
    auto* box =
        new QMessageBox(icon, title, "<b>" + title.toHtmlEscaped() + "</b>", QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::RichText);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int widest = widestMessage(screen);
    const QFontMetrics metrics(box->font());
    // An address is shown whole on one line, the box widening for it up to what the screen
    // allows; one wider than that breaks after the "/" of its path, never inside a name.
    int needed = alertMessageWidth;
    box->setInformativeText(withAddresses(message, &metrics, widest, &needed));
    // A screen reader reads the message as typed, without the marks that hold addresses whole.
    box->setAccessibleDescription(message);
    // The message is shown as typed: its label would otherwise guess at markup from its text.
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        label->setTextFormat(Qt::PlainText);
        label->setAccessibleName(message);
        // The box is as narrow as its widest word otherwise: the message label sets its width.
        label->setMinimumWidth(std::min(needed + 4, widest));
    }
    return box;
}

QString keptWhole(const QString& text) {
    QString kept;
    kept.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        kept.append(text[i]);
        if (i + 1 < text.size() && !text[i].isSpace() && !text[i].isHighSurrogate())
            kept.append(wordJoiner);
    }
    return kept;
}

QString keptWholeAddresses(const QString& message) {
    return withAddresses(message, nullptr, std::numeric_limits<int>::max(), nullptr);
}

QPushButton* addAlertButton(QMessageBox* box, const QString& label, QMessageBox::ButtonRole role) {
    return box->addButton(actionTitle(label), role);
}

} // namespace tarvo
