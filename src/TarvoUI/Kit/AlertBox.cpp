#include "TarvoUI/Kit/AlertBox.hpp"
#include "TarvoUI/Kit/TypedText.hpp"

#include <QLabel>
#include <QRegularExpression>

namespace tarvo {

QMessageBox* alertBox(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent) {
    auto* box =
        new QMessageBox(icon, title, "<b>" + title.toHtmlEscaped() + "</b>", QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(keptWholeAddresses(message));
    // The message is shown as typed: its label would otherwise guess at markup from its text.
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        label->setTextFormat(Qt::PlainText);
        // The box is as narrow as its widest word otherwise: the message label sets its width.
        label->setMinimumWidth(alertMessageWidth);
    }
    return box;
}

QString keptWhole(const QString& text) {
    QString kept;
    kept.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        kept.append(text[i]);
        if (i + 1 < text.size() && !text[i].isSpace() && !text[i].isHighSurrogate())
            kept.append(QChar(0x2060));
    }
    return kept;
}

QString keptWholeAddresses(const QString& message) {
    static const QRegularExpression address(R"((?:[A-Za-z][A-Za-z0-9+.-]*://|(?<!\S)~?/)\S+)");
    QString kept;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator found = address.globalMatch(message); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        kept += message.mid(from, match.capturedStart() - from);
        kept += keptWhole(match.captured());
        from = match.capturedEnd();
    }
    return kept + message.mid(from);
}

QPushButton* addAlertButton(QMessageBox* box, const QString& label, QMessageBox::ButtonRole role) {
    return box->addButton(actionTitle(label), role);
}

} // namespace tarvo
