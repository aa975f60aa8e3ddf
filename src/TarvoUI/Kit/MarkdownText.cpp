#include "TarvoUI/Kit/MarkdownText.hpp"

#include <QGuiApplication>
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
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setOpenExternalLinks(false);
    return label;
}

} // namespace tarvo
