#pragma once

// The mark of the keyboard's focus on controls that draw themselves (header buttons, option
// cards): a ring around the control while it has the focus, in two tones so that it shows on the
// window's background and on the accent's fill alike, and, for a card, Return and Enter choosing
// it as a click does.

#include <QRectF>

class QAbstractButton;
class QPainter;
class QPalette;
class QString;
class QToolButton;
class QWidget;

namespace tarvo {

/// Draws the ring just inside `rect`, following its corner `radius`: `widget`'s accent colour on
/// the outside and its selected text's colour within it.
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& rect, qreal radius);
/// The same ring in the colours of `palette`.
void paintFocusRing(QPainter& painter, const QPalette& palette, const QRectF& rect, qreal radius);

/// Shows the ring around `control` while it has the keyboard's focus, drawn over its content: for
/// controls whose style marks the focus faintly or not at all (switches, icon buttons).
void showFocusRing(QWidget* control, qreal radius);

/// A borderless symbol button (close, copy, trash, menus): `title` is its tooltip and accessible
/// name; it is a keyboard stop that shows the ring while focused.
QToolButton* symbolButton(const QString& systemName, const QString& title, QWidget* parent = nullptr);

/// Makes `card` a keyboard stop that shows a ring while focused (drawn over its content, which
/// may cover the card entirely) and that Return, Enter or Space click.
void makeKeyboardCard(QAbstractButton* card, qreal radius);

} // namespace tarvo
