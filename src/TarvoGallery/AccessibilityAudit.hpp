#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace tarvo::gallery {

/// The controls a keyboard or a screen reader reaches inside `root` that a screen reader could
/// not name: every shown control that takes the focus by Tab or is a button, field, text area,
/// picker, list, table or slider, whose accessible name is empty. Each is given as its object path below
/// `root` ("licensesWindow/QSplitter/table"), so it can be found and named.
QStringList unnamedControls(QWidget* root);

/// `widget` named by the object names (or, without one, the class names) from `root` down to it.
QString objectPath(const QWidget* widget, const QWidget* root);

} // namespace tarvo::gallery
