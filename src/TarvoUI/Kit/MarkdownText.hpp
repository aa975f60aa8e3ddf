#pragma once

// Markdown texts of the views (descriptions, explanations): code spans, emphasis and links,
// turned into the rich text a label shows.

#include <QString>

class QLabel;
class QWidget;

namespace tarvo {

/// `markdown` as rich text; links take the application palette's link colour, which the dark
/// appearance sets to one that reads on the cards.
QString markdownHtml(const QString& markdown);

/// A wrapping, selectable label showing `markdown` rendered. Its links can be clicked; the label
/// reports them through `linkActivated` and opens nothing itself.
QLabel* markdownText(const QString& markdown, QWidget* parent = nullptr);

} // namespace tarvo
