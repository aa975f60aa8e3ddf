/*
 * Finds Tab stops whose focus does not show, by giving each one the focus, picturing it, taking
 * the focus away and counting the pixels that changed. The window is made active first, because a
 * widget in an inactive window does not report having the focus. Events are processed between the
 * steps, so the pictures follow the state just set.
 */
#include "FocusAudit.hpp"

#include "AccessibilityAudit.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollArea>

#include <algorithm>
#include <cstdlib>

namespace tarvo::gallery {

namespace {

// A widget with a focus proxy hands its focus on, so it is no stop of its own.
bool isTabStop(const QWidget& widget, const QWidget* root) {
    return widget.isVisibleTo(root) && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) &&
           !widget.focusProxy();
}

/// What `root` shows in and just around `widget` (where a ring outside it would be drawn).
QImage around(QWidget* root, const QWidget* widget) {
    // Four pixels are added on each side and the result is cut to the root: a 20 x 10 control away
    // from the edges gives 28 x 18.
    const QRect area = QRect(widget->mapTo(root, QPoint(0, 0)), widget->size()).adjusted(-4, -4, 4, 4);
    return root->grab(area.intersected(root->rect())).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

int visiblyChangedPixels(const QImage& focused, const QImage& unfocused) {
    // Pictures of different sizes cannot be compared point by point, so the whole focused one
    // counts as changed.
    if (focused.size() != unfocused.size())
        return focused.width() * focused.height();
    const QImage a = focused.convertToFormat(QImage::Format_RGB32);
    const QImage b = unfocused.convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The channel furthest apart decides: blue going from 200 to 136 is 64 apart and
            // counts, while 200 to 137 is 63 and does not.
            const int apart = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
            changed += apart >= 64 ? 1 : 0;
        }
    return changed;
}

QStringList unseenFocus(QWidget* root) {
    root->activateWindow();
    QApplication::setActiveWindow(root);
    QElapsedTimer waited;
    waited.start();
    // Activation arrives as an event from the window system and may never come, so the wait ends
    // after two seconds and the check goes on.
    while (!root->isActiveWindow() && waited.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QStringList unseen;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!isTabStop(*widget, root))
            continue;
        widget->setFocus(Qt::TabFocusReason);
        // Where Tab would have scrolled the stop into sight.
        for (QWidget* at = widget->parentWidget(); at && at != root; at = at->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(at))
                area->ensureWidgetVisible(widget);
        QApplication::processEvents();
        if (!widget->hasFocus()) {
            unseen << objectPath(widget, root) + ": takes no focus" +
                          (root->isActiveWindow() ? "" : " (its window is not active)");
            continue;
        }
        const QImage focused = around(root, widget);
        // Cleared only after the scrolling, so that both pictures show the widget in the same
        // place and differ by its focus.
        widget->clearFocus();
        QApplication::processEvents();
        const int changed = visiblyChangedPixels(focused, around(root, widget));
        if (changed < visibleFocusChange)
            unseen << objectPath(widget, root) + ": " + QString::number(changed);
    }
    return unseen;
}

} // namespace tarvo::gallery
