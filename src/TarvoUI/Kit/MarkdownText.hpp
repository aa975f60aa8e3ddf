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

/// A wrapping, selectable label showing `markdown` rendered. Its links can be clicked, or reached
/// by Tab and opened by Return; the label reports them through `linkActivated` and opens nothing
/// itself.
QLabel* markdownText(const QString& markdown, QWidget* parent = nullptr);

/// Lets mouse and keyboard reach the links of `label`'s text (set before): a text with a link
/// becomes a Tab stop, ringed while focused, whose links Tab moves between and Return opens; its
/// text stays selectable by the mouse.
void reachLinksByKeyboard(QLabel* label);

} // namespace tarvo
