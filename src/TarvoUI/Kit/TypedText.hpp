#pragma once

// Texts the user typed (an app's, a product's or a key's name, an e-mail, a path) shown exactly as
// typed wherever they appear: Qt would take an "&" in a menu item or a button title for a
// mnemonic, and a label or tooltip whose text looks like markup for rich text.

#include <QString>

class QLabel;
class QWidget;

namespace tarvo {

/// `text` as the title of a menu item, button or tab: every "&" doubled, so none marks a mnemonic.
QString actionTitle(const QString& text);

/// `text` as a tooltip that shows it as typed.
QString plainToolTip(const QString& text);

/// A label that shows `text` as typed.
QLabel* typedLabel(const QString& text, QWidget* parent = nullptr);

} // namespace tarvo
