#pragma once

// Fixed texts of the settings pages carry inline Markdown (code spans between backticks, strong
// emphasis between double asterisks); the labels show them as rich text.

#include <QString>

namespace tarvo {

/// `text` as label HTML: code spans in the tertiary colour at medium weight, strong emphasis in
/// bold, everything else escaped.
QString inlineMarkdownHtml(const QString& text);

} // namespace tarvo
