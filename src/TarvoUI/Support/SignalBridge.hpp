#pragma once

// Core controllers are free of Qt and notify through Platform's Signal. A view follows one by
// connecting through here: the slot runs on the UI thread, and only while the view exists.

#include "Platform/Signal.hpp"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

namespace tarvo {

namespace detail {

/// Keeps a core connection as long as its Qt context lives.
class ConnectionKeeper : public QObject {
public:
    ConnectionKeeper(QObject* parent, Connection connection)
        : QObject(parent), connection_(std::move(connection)) {}

private:
    ScopedConnection connection_;
};

} // namespace detail

/// Calls `slot` with each emission of `signal` until `context` goes. Controllers and views both
/// live on the UI thread, so the slot runs right away, in the order of the signal's slots.
template <typename... Args, typename Slot>
void followSignal(Signal<Args...>& signal, QObject* context, Slot slot) {
    QPointer<QObject> guard(context);
    Connection connection = signal.connect([guard, slot = std::move(slot)](Args... args) {
        Q_ASSERT(!guard || QThread::currentThread() == guard->thread());
        if (guard)
            slot(args...);
    });
    new detail::ConnectionKeeper(context, std::move(connection));
}

} // namespace tarvo
