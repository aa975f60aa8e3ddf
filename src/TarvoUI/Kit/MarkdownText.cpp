#include "TarvoUI/Kit/MarkdownText.hpp"

#include "TarvoUI/Kit/FocusRing.hpp"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace tarvo {

QString markdownHtml(const QString& markdown) {
    QTextDocument document;
    document.setMarkdown(markdown);
    // The importer colours links once, as it reads them; they are given the palette's colour
    // here so the text does not depend on what the importer chose.
    QTextCharFormat link;
    link.setForeground(QGuiApplication::palette().color(QPalette::Link));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor())
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(link);
        }
    // A fragment carries no font of the document: the label's own font applies.
    return QTextDocumentFragment(&document).toHtml();
}

QLabel* markdownText(const QString& markdown, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(markdownHtml(markdown));
    label->setWordWrap(true);
    reachLinksByKeyboard(label);
    label->setOpenExternalLinks(false);
    return label;
}

namespace {

/// Tab or Backtab into a text with links puts the keyboard on its first or last link, so Return
/// opens it at once; a label otherwise waits for a second Tab before it marks a link.
class LinkOnArrival : public QObject {
public:
    explicit LinkOnArrival(QLabel* label) : QObject(label), label_(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        const bool forward = reason == Qt::TabFocusReason;
        QMetaObject::invokeMethod(
            this,
            [label = label_, forward] {
                if (!label->hasFocus() || label->hasSelectedText())
                    return;
                // The label's own move between its links, as a Tab pressed inside it makes.
                QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                              forward ? Qt::NoModifier : Qt::ShiftModifier);
                QCoreApplication::sendEvent(label, &key);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QLabel* label_;
};

} // namespace

void reachLinksByKeyboard(QLabel* label) {
    Qt::TextInteractionFlags flags = Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse;
    // A text with a link is a Tab stop: Tab goes from link to link and Return opens the one
    // focused. A text without one stays out of the Tab order.
    const bool linked =
        label->textFormat() != Qt::PlainText && label->text().contains("<a ", Qt::CaseInsensitive);
    if (linked)
        flags |= Qt::LinksAccessibleByKeyboard;
    label->setTextInteractionFlags(flags);
    // The focused link is marked only faintly: the text shows the ring too.
    if (linked && !label->findChild<QWidget*>("focusRing", Qt::FindDirectChildrenOnly)) {
        showFocusRing(label, 4);
        new LinkOnArrival(label);
    }
}

} // namespace tarvo
