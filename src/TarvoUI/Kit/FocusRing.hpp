#pragma once

// The mark of the keyboard's focus on controls that draw themselves (header buttons, option
// cards): a ring in the accent colour around the control while it has the focus, and, for a
// card, Return and Enter choosing it as a click does.

#include <QRectF>

class QAbstractButton;
class QPainter;
class QWidget;

namespace tarvo {

/// Draws the ring just inside `rect`, following its corner `radius`, in `widget`'s accent colour.
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& rect, qreal radius);

/// Makes `card` a keyboard stop that shows a ring while focused (drawn over its content, which
/// may cover the card entirely) and that Return, Enter or Space click.
void makeKeyboardCard(QAbstractButton* card, qreal radius);

} // namespace tarvo
