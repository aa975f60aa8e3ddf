#include "TarvoUI/Kit/TypedText.hpp"

#include <QLabel>
#include <QTextDocument>

namespace tarvo {

QString actionTitle(const QString& text) { return QString(text).replace('&', "&&"); }

QString plainToolTip(const QString& text) {
    // A tooltip guesses its format from its text: one that could pass for markup is escaped.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QLabel* typedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace tarvo
