#include "AccessibilityAudit.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace tarvo::gallery {

namespace {

/// A part the toolkit builds into a control and names through it: a scroll bar, a table's header,
/// the line edit inside a spin box or a picker.
bool isToolkitPart(const QWidget& widget) {
    const QWidget* owner = widget.parentWidget();
    return qobject_cast<const QScrollBar*>(&widget) || qobject_cast<const QHeaderView*>(&widget) ||
           (owner && (qobject_cast<const QAbstractSpinBox*>(owner) || qobject_cast<const QComboBox*>(owner)));
}

bool isControl(const QWidget& widget) {
    if (isToolkitPart(widget))
        return false;
    return (widget.focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton*>(&widget) ||
           qobject_cast<const QLineEdit*>(&widget) || qobject_cast<const QComboBox*>(&widget) ||
           qobject_cast<const QAbstractItemView*>(&widget) || qobject_cast<const QAbstractSlider*>(&widget) ||
           qobject_cast<const QTextEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget);
}

/// What a screen reader announces for `widget`: its accessible name, else what the toolkit
/// derives from its text or its label.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

} // namespace

QString objectPath(const QWidget* widget, const QWidget* root) {
    QStringList parts;
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        parts.prepend(at->objectName().isEmpty() ? QString(at->metaObject()->className()) : at->objectName());
        if (at == root)
            break;
    }
    return parts.join('/');
}

QStringList unnamedControls(QWidget* root) {
    QStringList unnamed;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // A control hidden with its page (another page of a stack, a closed section) is reached
        // by nobody until it shows, and is checked on the screen that shows it.
        if (!widget->isVisibleTo(root) || !isControl(*widget))
            continue;
        if (spokenName(widget).isEmpty())
            unnamed << objectPath(widget, root);
    }
    return unnamed;
}

} // namespace tarvo::gallery
