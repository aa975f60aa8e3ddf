#pragma once

// Opens each kind of window once per value: asking again for an equal value raises the window
// that is already open instead of making a second one.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <utility>

namespace tarvo {

class WindowRouter {
public:
    /// The open window of `kind` for `value`, or a new one from `make`, shown and raised.
    QWidget* open(const QString& kind, const QString& value, const std::function<QWidget*()>& make);
    /// The open window of `kind` for `value`, or null.
    QWidget* find(const QString& kind, const QString& value) const;

private:
    std::map<std::pair<QString, QString>, QPointer<QWidget>> windows_;
};

} // namespace tarvo
